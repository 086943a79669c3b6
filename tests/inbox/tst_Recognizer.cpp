#include "QtPrinters.h"

#include "inbox/Recognizer.h"
#include "inbox/RowMatch.h"
#include "inbox/UnsubscribeToken.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

using namespace inbox;

namespace {

// The key the fixtures' tokens were made with.
const QByteArray fixtureKey = "fixture-key-for-inbox-tests-0001";
const QString run = u"20261217-090000-000-0a1b"_s;

// The run the fixtures answer: six copies of one each, and a BCC pack for rows 7 and 8.
class FixtureCopies final : public SentCopies
{
public:
    QList<CopyRow> rows{{run, 1, u"ann@example.org"_s},    {run, 2, u"bob@example.org"_s},
                        {run, 3, u"carol@example.net"_s},  {run, 4, u"dave@example.com"_s},
                        {run, 5, u"erin@yahoo.example"_s}, {run, 6, u"frank@example.org"_s},
                        {run, 7, u"gina@example.org"_s},   {run, 8, u"hank@example.org"_s}};

    QList<CopyRow> rowsOfCopy(const QString &messageId) const override
    {
        if (messageId == u"pack1@corvane.test")
            return rows.mid(6, 2);
        const int row = messageId.startsWith(u"copy"_s) ? messageId.mid(4).section(u'@', 0, 0).toInt() : 0;
        return row >= 1 && row <= 6 ? QList<CopyRow>{rows[row - 1]} : QList<CopyRow>{};
    }
    std::optional<CopyRow> row(const QString &runId, int row) const override
    {
        if (runId != run || row < 1 || row > rows.size())
            return std::nullopt;
        return rows[row - 1];
    }
    std::optional<CopyRow> lastRowTo(const QString &address) const override
    {
        for (const CopyRow &row : rows) {
            if (row.address.compare(address, Qt::CaseInsensitive) == 0)
                return row;
        }
        return std::nullopt;
    }
};

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/inbox/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Kind = RowEvent::Kind;

struct Expected {
    Kind kind;
    int row;
    QString status;
};

struct RecogniseCase {
    const char *file;
    ReplyKind reply;
    QList<Expected> events;
    friend void PrintTo(const RecogniseCase &c, std::ostream *os) { *os << c.file; }
};

class Recognise : public testing::TestWithParam<RecogniseCase>
{};

TEST_P(Recognise, FindsTheKindAndTheRow)
{
    const QByteArray message = fixture(GetParam().file);
    ASSERT_FALSE(message.isEmpty()) << GetParam().file;

    const Reply reply = recognise(message);
    const QList<RowEvent> events = matchRows(reply, FixtureCopies{}, UnsubscribeToken(fixtureKey));

    EXPECT_EQ(int(reply.kind), int(GetParam().reply));
    ASSERT_EQ(events.size(), GetParam().events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Expected &expected = GetParam().events[i];
        EXPECT_EQ(int(events[i].kind), int(expected.kind)) << "event " << i;
        EXPECT_EQ(events[i].row.runId, run);
        EXPECT_EQ(events[i].row.row, expected.row);
        EXPECT_EQ(events[i].status, expected.status);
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
        RecogniseCase{"ordinary-reply.eml", ReplyKind::Unrecognised, {}}),
    [](const auto &info) {
        std::string name = info.param.file;
        for (char &c : name) {
            if (c == '-' || c == '.')
                c = '_';
        }
        return name;
    });

TEST(Recognise, KeepsTheServersWordsOfEachRecipient)
{
    const Reply reply = recognise(fixture("dsn-headers-only.eml"));
    ASSERT_EQ(reply.recipients.size(), 1);
    EXPECT_EQ(reply.recipients[0].address, u"carol@example.net"_s);
    EXPECT_EQ(reply.recipients[0].diagnostic,
              u"552 5.2.2 <carol@example.net>: Recipient address rejected: Mailbox full"_s);
    EXPECT_EQ(reply.messageIds, QStringList{u"copy3@corvane.test"_s});
}

TEST(Recognise, NeverThrowsOnDamagedInput)
{
    const QByteArray whole = fixture("dsn-full-message.eml");
    for (const QByteArray &damaged : {QByteArray(), QByteArray("\0\0\0", 3), whole.left(whole.size() / 2),
                                      whole.left(400), QByteArray("Content-Type: multipart/report\n\n--")})
        EXPECT_NO_THROW((void)recognise(damaged));
}

}   // namespace
