/*
 * Checks the transports that hand a finished message on: the sendmail program, a pickup folder,
 * and the choice between these and SMTP by a setting. A submission takes an envelope and the
 * message bytes and returns a SubmitResult, whose status tells whether the message was taken,
 * refused, worth another try or in doubt. The sendmail tests run a real shell script that records
 * its arguments and input, so they need a Unix shell. The pickup tests read back the files
 * written. No SMTP server is contacted; those cases only look at the type that makeTransport()
 * picks.
 */
#include "QtPrinters.h"
#include "SubmitResultPrinter.h"
#include "host/Error.h"
#include "host/local/PickupTransport.h"
#include "host/local/SendmailTransport.h"
#include "host/local/SmtpTransport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using host::local::Envelope;
using host::local::makeTransport;
using host::local::PickupTransport;
using host::local::SendmailTransport;
using host::local::SmtpTransport;
using host::local::SubmitResult;
using host::local::Transport;
using host::local::TransportSettings;
using Status = host::local::SubmitResult::Status;

namespace {

// An unreadable file yields a marker instead of empty bytes, so a comparison tells a file that was
// never written from one written empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A short write counts as failure. The file is closed on return, which matters for the script
// below: Linux refuses to execute a file that is still open for writing.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The number goes into the subject, so wireMessage(7) begins with "Subject: message 7" and can be
// told from its neighbours. The line holding a single dot is there because sendmail takes it as
// the end of input unless told otherwise with -i; the text after it shows whether anything was cut
// off.
QByteArray wireMessage(int number)
{
    return "Subject: message " + QByteArray::number(number) + "\r\n\r\n.\r\nbody\r\n";
}

std::string shown(const SubmitResult &result)
{
    return result.reply.toStdString();
}

// A sendmail stand-in: reads its options the way a real one does (getopts: -i, -f with a
// value, "--" ends the options, an unknown option exits 64), records what it understood,
// writes a line to stderr and exits with the code the test chose.
class FakeSendmail
{
public:
    // The body is shell text run once the options are read. With exitCode 75 the script then
    // prints "fake sendmail: exit 75" to stderr and exits with 75.
    [[nodiscard]] testing::AssertionResult create(int exitCode, const QByteArray &body = "cat > \"$out/stdin\"")
    {
        // Records land beside the script, since out is the folder it lies in. The raw argv is
        // saved before getopts and shift, so both the call as made and the call as understood can
        // be checked.
        const QByteArray script = "#!/bin/sh\n"
                                  "out=$(dirname \"$0\")\n"
                                  "printf '%s\\n' \"$@\" > \"$out/argv\"\n"
                                  "sender=none\n"
                                  "while getopts if: option; do\n"
                                  "  case $option in\n"
                                  "    i) ;;\n"
                                  "    f) sender=$OPTARG ;;\n"
                                  "    *) echo 'fake sendmail: unknown option' >&2; exit 64 ;;\n"
                                  "  esac\n"
                                  "done\n"
                                  "shift $((OPTIND - 1))\n"
                                  "printf '%s\\n' \"$sender\" > \"$out/sender\"\n"
                                  "printf '%s\\n' \"$@\" > \"$out/recipients\"\n"
            + body
            + "\n"
              "echo 'fake sendmail: exit "
            + QByteArray::number(exitCode)
            + "' >&2\n"
              "exit "
            + QByteArray::number(exitCode) + "\n";
        if (!writeFile(path(), script))
            return testing::AssertionFailure() << "cannot write " << path().toStdString();
        // QFile creates the script without the right to execute, so it has to be added before the
        // transport can start it.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return testing::AssertionSuccess();
    }

    QString path() const { return m_folder.filePath(u"sendmail"_s); }
    QByteArray recorded(const char *what) const { return readFile(m_folder.filePath(QString::fromLatin1(what))); }

    TransportSettings settings() const
    {
        TransportSettings settings;
        settings.url = u"sendmail"_s;
        settings.sendmailPath = path();
        return settings;
    }

private:
    QTemporaryDir m_folder;
};

struct SendmailCase {
    const char *name;
    Envelope envelope;
    QByteArray sender;       // as the program's option reading saw it, one line
    QByteArray recipients;   // as the program's option reading left them, one a line
    // GoogleTest prints the parameter with this in failure messages; without it the raw bytes of
    // the struct would appear.
    friend void PrintTo(const SendmailCase &c, std::ostream *os) { *os << c.name; }
};

class SendmailArguments : public testing::TestWithParam<SendmailCase>
{};

TEST_P(SendmailArguments, NeverTurnAnAddressIntoAnOption)
{
    FakeSendmail sendmail;
    ASSERT_TRUE(sendmail.create(0));
    SendmailTransport transport(sendmail.settings());
    const Envelope &envelope = GetParam().envelope;

    const SubmitResult result = transport.submit(envelope, wireMessage(1));

    ASSERT_EQ(result.status, Status::Accepted) << shown(result);
    const QStringList argv = QString::fromUtf8(sendmail.recorded("argv")).split(u'\n', Qt::SkipEmptyParts);
    // The sender follows -f directly, so a sender "-bv" is read as the value of that option, and
    // "--" stops option reading before the first recipient. In the case with three odd recipients
    // the last "--" is then an ordinary argument and shows up among the recorded recipients.
    EXPECT_EQ(argv, QStringList({u"-i"_s, u"-f"_s, envelope.sender, u"--"_s}) + envelope.recipients);
    EXPECT_EQ(sendmail.recorded("sender"), GetParam().sender);
    EXPECT_EQ(sendmail.recorded("recipients"), GetParam().recipients);
    EXPECT_EQ(sendmail.recorded("stdin"), wireMessage(1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SendmailArguments,
    testing::Values(
        SendmailCase{"plain",
                     {u"me@example.org"_s, {u"ann@example.org"_s, u"bcc@example.net"_s}},
                     "me@example.org\n",
                     "ann@example.org\nbcc@example.net\n"},
        SendmailCase{"recipients_look_like_options",
                     {u"me@example.org"_s, {u"-bs"_s, u"-oQ/tmp/x"_s, u"--"_s}},
                     "me@example.org\n",
                     "-bs\n-oQ/tmp/x\n--\n"},
        SendmailCase{"sender_looks_like_an_option", {u"-bv"_s, {u"ann@example.org"_s}}, "-bv\n", "ann@example.org\n"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ExitCase {
    const char *name;
    int exitCode;
    Status status;
    friend void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }
};

class SendmailExit : public testing::TestWithParam<ExitCase>
{};

// For a code other than 0 the reply must hold both the number, for example "code 75", and what the
// program wrote to stderr, so that the user sees the program's own reason.
TEST_P(SendmailExit, DecidesTheResultAndShowsTheProgramsWords)
{
    FakeSendmail sendmail;
    ASSERT_TRUE(sendmail.create(GetParam().exitCode));
    SendmailTransport transport(sendmail.settings());

    const SubmitResult result = transport.submit({u"me@example.org"_s, {u"ann@example.org"_s}}, wireMessage(1));

    EXPECT_EQ(result.status, GetParam().status) << shown(result);
    if (GetParam().exitCode != 0) {
        EXPECT_TRUE(result.reply.contains(u"code %1"_s.arg(GetParam().exitCode))) << shown(result);
        EXPECT_TRUE(result.reply.contains(u"fake sendmail: exit"_s)) << shown(result);
    }
}

// Of these codes only 67 and 69 mean a lasting refusal and end the message; 75 and the unspecific
// 1 keep it for another try.
INSTANTIATE_TEST_SUITE_P(Table, SendmailExit,
                         testing::Values(ExitCase{"ok_0", 0, Status::Accepted},
                                         ExitCase{"tempfail_75", 75, Status::TransientFailure},
                                         ExitCase{"unavailable_69", 69, Status::PermanentFailure},
                                         ExitCase{"nouser_67", 67, Status::PermanentFailure},
                                         ExitCase{"unknown_code_1_kept_for_later", 1, Status::TransientFailure}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SendmailTransport, AProgramThatCannotStartIsATransientFailure)
{
    QTemporaryDir folder;
    TransportSettings settings;
    settings.sendmailPath = folder.filePath(u"no-such-sendmail"_s);
    SendmailTransport transport(settings);

    const SubmitResult result = transport.submit({u"me@example.org"_s, {u"ann@example.org"_s}}, wireMessage(1));

    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.startsWith(u"sendmail could not be started: "_s)) << shown(result);
    EXPECT_TRUE(result.reply.contains(settings.sendmailPath)) << shown(result);
}

// A program that hangs is stopped after the time-out. Before it had the whole message
// nothing can have been queued: tried again later. After it had it, it may have queued the
// message, and a second try could deliver it twice: in doubt.
struct HangCase {
    const char *name;
    QByteArray body;   // what the fake program does instead of reading its input
    qsizetype size;    // of the message
    Status status;
    QString says;
    friend void PrintTo(const HangCase &c, std::ostream *os) { *os << c.name; }
};

class SendmailHang : public testing::TestWithParam<HangCase>
{};

TEST_P(SendmailHang, IsStoppedAfterTheTimeOutAndSaysWhetherItHadTheMessage)
{
    FakeSendmail sendmail;
    // The exit code 0 given here is not reached, because exec replaces the shell with sleep. That
    // also makes sleep the very process the transport stops, with no child left holding the pipes
    // open.
    ASSERT_TRUE(sendmail.create(0, GetParam().body));
    TransportSettings settings = sendmail.settings();
    // The limit must run out long before the 60 seconds of sleep do, or the program would end by
    // itself with code 0, which counts as accepted.
    settings.timeouts = host::local::TransportTimeouts::uniform(1);
    SendmailTransport transport(settings);
    const QByteArray message = wireMessage(1) + QByteArray(GetParam().size, 'x') + "\r\n";

    const SubmitResult result = transport.submit({u"me@example.org"_s, {u"ann@example.org"_s}}, message);

    EXPECT_EQ(result.status, GetParam().status) << shown(result);
    EXPECT_TRUE(result.reply.contains(GetParam().says)) << shown(result);
}

// 4 << 20 is 4194304 bytes, far above the 64 KiB a Linux pipe holds by default, so without a
// reader the write gets stuck and the message is not handed over. The 100 byte case fits into the
// pipe: the write completes although the program reads nothing, so the outcome has to be in doubt.
INSTANTIATE_TEST_SUITE_P(Cases, SendmailHang,
                         testing::Values(HangCase{"reads_all_then_hangs_in_doubt",
                                                  "cat > \"$out/stdin\"; exec sleep 60", 4 << 20, Status::InDoubt,
                                                  u"had the whole message"_s},
                                         HangCase{"small_message_left_in_the_pipe_in_doubt", "exec sleep 60", 100,
                                                  Status::InDoubt, u"had the whole message"_s},
                                         HangCase{"reads_nothing_of_a_large_message_tried_again", "exec sleep 60",
                                                  4 << 20, Status::TransientFailure, u"took none of the message"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PickupTransport, WritesTheMessageAndItsEnvelopeBesideIt)
{
    QTemporaryDir root;
    const QString folder = root.filePath(u"new/pickup"_s);   // made when missing
    PickupTransport transport(folder);
    const Envelope envelope{u"me@example.org"_s, {u"ann@example.org"_s, u"bcc@example.net"_s}};

    const SubmitResult result = transport.submit(envelope, wireMessage(7));

    ASSERT_EQ(result.status, Status::Accepted) << shown(result);
    const QString id = result.reply;
    // An accepted reply is the id, the base name of both files. Hidden files are listed too, so a
    // leftover temporary file would fail the comparison; the default order by name puts .eml
    // before .rcpt.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({id + u".eml"_s, id + u".rcpt"_s}));
    EXPECT_EQ(readFile(folder + u'/' + id + u".eml"_s), wireMessage(7));
    EXPECT_EQ(readFile(folder + u'/' + id + u".rcpt"_s),
              "From: me@example.org\nTo: ann@example.org\nTo: bcc@example.net\n");
}

// Two transports share the folder and take turns, even numbers by the first and odd ones by the
// second, so ids counted privately by one object would collide or sort wrongly.
TEST(PickupTransport, IdsAreUniqueAndSortInTheOrderOfSubmission)
{
    QTemporaryDir folder;
    PickupTransport first(folder.path());
    PickupTransport second(folder.path());   // a second transport on the same folder
    constexpr int count = 300;
    for (int number = 0; number < count; ++number) {
        PickupTransport &transport = number % 2 == 0 ? first : second;
        ASSERT_TRUE(transport.submit({u"me@example.org"_s, {u"ann@example.org"_s}}, wireMessage(number)).accepted());
    }

    const QDir dir(folder.path());
    const QStringList messages = dir.entryList({u"*.eml"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(messages.size(), count);
    EXPECT_EQ(dir.entryList({u"*.rcpt"_s}, QDir::Files).size(), count);
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 2 * count);   // no temporary files left
    // Sorted by name, the position must equal the submission number: messages[7] came from the
    // second transport and has to hold wireMessage(7).
    for (int number = 0; number < count; ++number)
        ASSERT_EQ(readFile(dir.filePath(messages[number])), wireMessage(number)) << messages[number].toStdString();
}

struct UnwritableCase {
    const char *name;
    QString folderUnderRoot;   // below a root folder that holds a regular file "file"
    friend void PrintTo(const UnwritableCase &c, std::ostream *os) { *os << c.name; }
};

class PickupUnwritable : public testing::TestWithParam<UnwritableCase>
{};

TEST_P(PickupUnwritable, IsATransientFailureNamingTheFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(writeFile(root.filePath(u"file"_s), "in the way"));
    const QString folder = root.filePath(GetParam().folderUnderRoot);
    PickupTransport transport(folder);

    // A folder that cannot be made may be put right later, so the message is kept for another try.
    const SubmitResult result = transport.submit({u"me@example.org"_s, {u"ann@example.org"_s}}, wireMessage(1));

    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.contains(folder)) << shown(result);
    // The file in the way must be left as it was, not replaced by a folder.
    EXPECT_EQ(readFile(root.filePath(u"file"_s)), "in the way");
}

INSTANTIATE_TEST_SUITE_P(Table, PickupUnwritable,
                         testing::Values(UnwritableCase{"folder_is_a_file", u"file"_s},
                                         UnwritableCase{"parent_is_a_file", u"file/pickup"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

enum class Kind { Smtp, Sendmail, Pickup, Refused };

struct SettingCase {
    const char *name;
    QString url;
    Kind kind;
    friend void PrintTo(const SettingCase &c, std::ostream *os) { *os << c.name; }
};

class TransportSetting : public testing::TestWithParam<SettingCase>
{};

TEST_P(TransportSetting, PicksTheTransportByItsScheme)
{
    TransportSettings settings;
    settings.url = GetParam().url;
    if (GetParam().kind == Kind::Refused) {
        // FAIL() returns from the test, so a missing error is reported once and the catch block is
        // reached only by a thrown mm::Error. Another exception type passes through, and
        // GoogleTest itself reports it as a failure.
        try {
            (void)makeTransport(settings);
            FAIL() << "no error for " << settings.url.toStdString();
        } catch (const mm::Error &error) {
            EXPECT_TRUE(error.description().contains(u"is not a transport setting"_s)) << error.what();
            EXPECT_TRUE(error.description().contains(u'"' + settings.url + u'"')) << error.what();
        }
        return;
    }
    const std::unique_ptr<Transport> transport = makeTransport(settings);
    switch (GetParam().kind) {
    case Kind::Smtp: EXPECT_NE(dynamic_cast<SmtpTransport *>(transport.get()), nullptr); break;
    case Kind::Sendmail: EXPECT_NE(dynamic_cast<SendmailTransport *>(transport.get()), nullptr); break;
    case Kind::Pickup: {
        const auto *pickup = dynamic_cast<PickupTransport *>(transport.get());
        ASSERT_NE(pickup, nullptr);
        EXPECT_EQ(pickup->folder(), u"/var/spool/corvane pickup"_s);
        break;
    }
    // Already handled by the return above; the label lets the switch name every enumerator, so the
    // compiler can warn when one is added.
    case Kind::Refused: break;
    }
}

// The scheme is compared without regard to case, and the port may be left out. An smtp setting
// holds host and port only, so a user or a path is refused, as is a port that is no number. The
// word sendmail must stand alone, since the program's path has a field of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportSetting,
    testing::Values(SettingCase{"smtp", u"smtp://mail.example.com:587"_s, Kind::Smtp},
                    SettingCase{"smtp_default_port", u"smtp://mail.example.com"_s, Kind::Smtp},
                    SettingCase{"smtps", u"smtps://mail.example.com:465"_s, Kind::Smtp},
                    SettingCase{"smtp_ipv6", u"smtp://[::1]:2525"_s, Kind::Smtp},
                    SettingCase{"scheme_in_capitals", u"SMTP://mail.example.com"_s, Kind::Smtp},
                    SettingCase{"sendmail", u"sendmail"_s, Kind::Sendmail},
                    SettingCase{"pickup", u"pickup:/var/spool/corvane pickup"_s, Kind::Pickup},
                    SettingCase{"empty", QString(), Kind::Refused},
                    SettingCase{"pickup_without_folder", u"pickup:"_s, Kind::Refused},
                    SettingCase{"other_scheme", u"imap://mail.example.com"_s, Kind::Refused},
                    SettingCase{"smtp_without_host", u"smtp://"_s, Kind::Refused},
                    SettingCase{"smtp_with_user", u"smtp://me@mail.example.com"_s, Kind::Refused},
                    SettingCase{"smtp_with_path", u"smtp://mail.example.com/x"_s, Kind::Refused},
                    SettingCase{"smtp_with_bad_port", u"smtp://mail.example.com:port"_s, Kind::Refused},
                    SettingCase{"sendmail_with_path", u"sendmail /usr/sbin/sendmail"_s, Kind::Refused}),
    [](const auto &info) { return std::string(info.param.name); });

}   // namespace
