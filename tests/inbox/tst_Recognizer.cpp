/*
 * Checks the two steps that turn a raw mail into row events: recognise decides what kind of reply
 * the bytes are, and matchRows ties that reply to rows of the fixture run. A table pairs each
 * fixture mail with the reply kind and events it must give, and one parameterised test walks it.
 * Two plain tests add the details kept for a recipient and the behaviour on broken input.
 */
#include "FixtureCopies.h"
#include "QtPrinters.h"

#include "inbox/Recognizer.h"
#include "inbox/RowMatch.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

using namespace inbox;

namespace {

using Kind = RowEvent::Kind;

// One event a mail must produce. An empty status means the event carries no status code, as for
// complaints, unsubscribe requests and the bounce in yahoo-plain.eml.
struct Expected {
    Kind kind;
    int row;
    QString status;
};

// Kind and events are separate expectations, since a mail can be recognised and still match no
// row: dsn-not-ours.eml is a Bounce with an empty event list.
struct RecogniseCase {
    const char *file;
    ReplyKind reply;
    QList<Expected> events;
    // GoogleTest finds this by its name and signature and prints the file name in place of the
    // struct's raw bytes.
    friend void PrintTo(const RecogniseCase &c, std::ostream *os) { *os << c.file; }
};

class Recognise : public testing::TestWithParam<RecogniseCase>
{};

TEST_P(Recognise, FindsTheKindAndTheRow)
{
    const QByteArray message = inboxFixture(GetParam().file);
    // An empty array would still be recognised as something, so stop here and name the fixture
    // instead of failing later on its kind.
    ASSERT_FALSE(message.isEmpty()) << GetParam().file;

    const Reply reply = recognise(message);
    const QList<RowEvent> events = matchRows(reply, FixtureCopies{});

    EXPECT_EQ(int(reply.kind), int(GetParam().reply));
    // Must be an ASSERT: the loop indexes the expected list with the positions of the actual one,
    // so unequal sizes would read past its end.
    ASSERT_EQ(events.size(), GetParam().events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Expected &expected = GetParam().events[i];
        EXPECT_EQ(int(events[i].kind), int(expected.kind)) << "event " << i;
        EXPECT_EQ(events[i].row.runId, fixtureRun);
        EXPECT_EQ(events[i].row.row, expected.row);
        EXPECT_EQ(events[i].status, expected.status);
        // The bounce kind does not follow from the first digit of the status: 5.2.2 in
        // exim-quota.eml is expected as soft, 5.1.1 in exim-hard.eml as hard.
        if (expected.kind == Kind::HardBounce || expected.kind == Kind::SoftBounce) {
            EXPECT_FALSE(events[i].words.isEmpty()) << "the server's words are kept";
        }
    }
}

// Bounces of the standard form first, then servers' own forms, complaints, unsubscribe
// requests, and what must be left alone.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Recognise,
    testing::Values(
        RecogniseCase{"dsn-full-message.eml", ReplyKind::Bounce, {{Kind::HardBounce, 2, u"5.1.1"_s}}},
        RecogniseCase{"dsn-headers-only.eml", ReplyKind::Bounce, {{Kind::SoftBounce, 3, u"5.2.2"_s}}},
        RecogniseCase{"dsn-no-original.eml", ReplyKind::Bounce, {{Kind::HardBounce, 4, u"5.1.2"_s}}},
        RecogniseCase{"dsn-bcc-pack.eml", ReplyKind::Bounce, {{Kind::HardBounce, 8, u"5.1.1"_s}}},
        RecogniseCase{"dsn-not-ours.eml", ReplyKind::Bounce, {}},
        RecogniseCase{"dsn-delayed.eml", ReplyKind::Delayed, {}},
        RecogniseCase{"postfix-plain.eml", ReplyKind::Bounce, {{Kind::HardBounce, 1, u"5.1.1"_s}}},
        RecogniseCase{"exim-hard.eml", ReplyKind::Bounce, {{Kind::HardBounce, 6, u"5.1.1"_s}}},
        RecogniseCase{"exim-quota.eml", ReplyKind::Bounce, {{Kind::SoftBounce, 1, u"5.2.2"_s}}},
        RecogniseCase{"exim-delayed.eml", ReplyKind::Delayed, {}},
        RecogniseCase{"qmail.eml", ReplyKind::Bounce, {{Kind::HardBounce, 2, u"5.1.1"_s}}},
        RecogniseCase{"yahoo-plain.eml", ReplyKind::Bounce, {{Kind::HardBounce, 5, QString()}}},
        RecogniseCase{"exchange-ndr.eml", ReplyKind::Bounce, {{Kind::HardBounce, 4, u"5.1.1"_s}}},
        RecogniseCase{"m365-ndr.eml", ReplyKind::Bounce, {{Kind::HardBounce, 6, u"5.1.10"_s}}},
        RecogniseCase{"gmail-dsn.eml", ReplyKind::Bounce, {{Kind::SoftBounce, 1, u"4.2.2"_s}}},
        RecogniseCase{"arf-complaint.eml", ReplyKind::Complaint, {{Kind::Complained, 3, QString()}}},
        RecogniseCase{"arf-redacted.eml", ReplyKind::Complaint, {{Kind::Complained, 4, QString()}}},
        RecogniseCase{"unsubscribe-token.eml", ReplyKind::Unsubscribe, {{Kind::Unsubscribed, 4, QString()}}},
        RecogniseCase{"unsubscribe-reply-prefix.eml", ReplyKind::Unsubscribe, {{Kind::Unsubscribed, 2, QString()}}},
        RecogniseCase{"unsubscribe-forged.eml", ReplyKind::Unsubscribe, {}},
        RecogniseCase{"unsubscribe-no-token.eml", ReplyKind::Unsubscribe, {{Kind::Unsubscribed, 2, QString()}}},
        RecogniseCase{"unsubscribe-stranger.eml", ReplyKind::Unsubscribe, {}},
        RecogniseCase{"out-of-office-header.eml", ReplyKind::AutoReply, {}},
        RecogniseCase{"out-of-office-plain.eml", ReplyKind::AutoReply, {}},
        RecogniseCase{"out-of-office-encoded.eml", ReplyKind::AutoReply, {}},
        RecogniseCase{"ordinary-reply.eml", ReplyKind::Unrecognised, {}}),
    [](const auto &info) {
        std::string name = info.param.file;
        // GoogleTest does not accept dashes or dots in a parameterised test's name, so
        // dsn-bcc-pack.eml becomes dsn_bcc_pack_eml. Names must also stay unique, which holds as
        // long as no file is listed twice.
        for (char &c : name) {
            if (c == '-' || c == '.')
                c = '_';
        }
        return name;
    });

TEST(Recognise, KeepsTheServersWordsOfEachRecipient)
{
    const Reply reply = recognise(inboxFixture("dsn-headers-only.eml"));
    ASSERT_EQ(reply.recipients.size(), 1);
    EXPECT_EQ(reply.recipients[0].address, u"carol@example.net"_s);
    // The whole diagnostic is kept, with the SMTP code 552 and the address, not just the status
    // 5.2.2 that the table checks for this mail.
    EXPECT_EQ(reply.recipients[0].diagnostic,
              u"552 5.2.2 <carol@example.net>: Recipient address rejected: Mailbox full"_s);
    // Message ids are held without their angle brackets.
    EXPECT_EQ(reply.messageIds, QStringList{u"copy3@corvane.test"_s});
}

TEST(Recognise, NeverThrowsOnDamagedInput)
{
    const QByteArray whole = inboxFixture("dsn-full-message.eml");
    // The inputs are an empty mail, three NUL bytes, two truncated reports, and a multipart type
    // that names no boundary. The explicit length 3 matters: without it the array would end at the
    // first NUL and repeat the empty case.
    for (const QByteArray &damaged : {QByteArray(), QByteArray("\0\0\0", 3), whole.left(whole.size() / 2),
                                      whole.left(400), QByteArray("Content-Type: multipart/report\n\n--")})
        EXPECT_NO_THROW((void)recognise(damaged));
}

}   // namespace
