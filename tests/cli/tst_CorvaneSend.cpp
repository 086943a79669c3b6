/*
 * Runs the command-line program named by CORVANE_SEND as a child process against a temporary
 * folder and a local SMTP server, then judges it from outside: by exit code, by what it printed,
 * by the messages the server got and by the run database it left. The base fixture writes settings
 * and a message template; a test adds its input files, calls run() and compares. Settings reach
 * the program through a store on disk, so a change has to be written before the next start. The
 * server keeps the messages of each run within one test, so later checks count on from the earlier
 * ones. Derived fixtures change the server's options or add an IMAP inbox. As the tests expect
 * them, exit codes are 0 for done, 1 for done in part, 2 for refused, 3 for interrupted and 4 for
 * copies still waiting.
 */
#include "EnglishTexts.h"
#include "HostSettings.h"
#include "ImapServer.h"
#include "QtPrinters.h"
#include "ReturnMail.h"
#include "SmtpServer.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/MimeMessage.h"
#include "host/local/RunDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// A store and the host's settings in a temporary folder, sending to the test SMTP server, and
// the files a mailing reads.
class CorvaneSend : public testing::Test
{
protected:
    // Builds the surroundings in the order they depend on each other: server, settings, template.
    // A failed ASSERT here makes googletest skip the test body, so no test runs against half a
    // setup.
    void SetUp() override
    {
        // Started before the settings are filled in, because the transport below is the running
        // server's URL.
        ASSERT_TRUE(m_server.start(serverOptions()));
        app::HostSettings settings;
        settings.storeRoot = path(u"store"_s);
        settings.transport = m_server.url();
        settings.identityName = u"Sender"_s;
        settings.identityAddress = u"sender@example.org"_s;
        // The same path that start() hands over as --config; writing to another one would leave
        // the program without these settings.
        host::local::IniSettingsStore store(path(u"config"_s));
        ASSERT_TRUE(settings.write(store).ok());
        // The template most tests send. It asks for #Name# and #City#, so a list merged into it
        // needs both columns, as writeList() provides them.
        write(u"message.eml"_s,
              "From: Sender <sender@example.org>\nSubject: Offer for #Name#\n"
              "Content-Type: text/plain; charset=utf-8\n\nDear #Name# in #City#,\nour offer.\n");
    }

    // Derived fixtures override this to change how the server behaves. SetUp() calls it, not the
    // constructor, so the derived version is already in place when it is asked.
    virtual SmtpServer::Options serverOptions() const { return {}; }

    // The host's transport setting, as Tools > Settings writes it.
    void useTransport(const QString &url) const
    {
        host::local::IniSettingsStore store(path(u"config"_s));
        // Starts from what is stored and changes one value, so the store root and the identity
        // written by SetUp() stay as they are.
        app::HostSettings settings = app::HostSettings::read(store);
        settings.transport = url;
        ASSERT_TRUE(settings.write(store).ok());
    }

    // The name must be relative: QTemporaryDir::filePath() does not accept absolute paths.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Creates or replaces a file below the temporary folder. The QFile is closed when the function
    // returns, so the bytes are on disk before a program started afterwards reads them. The ASSERT
    // leaves this helper but not the calling test, which then goes on with a recorded failure.
    void write(const QString &name, const QByteArray &bytes) const
    {
        // QFile does not create folders, and tests pass names such as
        // "store/Drafts/cur/1.draft:2,S", so the parent folders come first.
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A CSV of `rows` rows: Name, EMail, City.
    void writeList(int rows) const
    {
        QByteArray csv = "Name,EMail,City\n";
        for (int i = 1; i <= rows; ++i)
            csv += "\"Person " + QByteArray::number(i) + "\",p" + QByteArray::number(i) + "@example.org,City "
                + QByteArray::number(i % 7) + "\n";
        write(u"list.csv"_s, csv);
    }

    // What one program run left behind. An exit code of -1 stands for a program that did not end
    // by itself, so it matches none of the codes the tests expect.
    struct Ran {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Starts the program without waiting, for tests that need to signal it or write to its input;
    // run() adds the waiting. The arguments go over as a list, not through a shell, so values with
    // #, ; or spaces need no quoting.
    void start(QProcess &process, const QStringList &arguments) const
    {
        // Relative names in the arguments, such as "list.csv" or "preview", are resolved by the
        // program against its working folder; this makes them the files that write() and path()
        // mean.
        process.setWorkingDirectory(m_dir.path());
        process.start(QString::fromUtf8(CORVANE_SEND),
                      QStringList{u"--store"_s, path(u"store"_s), u"--config"_s, path(u"config"_s)} + arguments);
    }

    // limitMs: how long the program may take; a mailing of tens of thousands of rows takes
    // minutes under the sanitizers.
    Ran run(const QStringList &arguments, int limitMs = 60000) const
    {
        QProcess process;
        start(process, arguments);
        // While it waits, QProcess also drains both output channels, so a program that prints much
        // does not block on a full pipe. Running over the limit is recorded as a failure here.
        EXPECT_TRUE(process.waitForFinished(limitMs));
        return finished(process);
    }

    // Collects the result of a process that has ended. It returns the output still unread: a
    // caller that took part of it earlier has to put that part back itself.
    static Ran finished(QProcess &process)
    {
        // exitCode() means something only after a normal exit; a crash or a kill by signal is
        // turned into -1.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // How often each address got a copy at the server.
    QMap<QString, int> received() const
    {
        QMap<QString, int> counts;
        for (const SmtpServer::Message &message : m_server.messages()) {
            for (const QString &recipient : message.recipients)
                ++counts[recipient];
        }
        return counts;
    }

    // Reads the runs from the store's database, newest first; tests rely on first() being the
    // latest mailing. The database is opened again on each call, so the answer includes what the
    // last program run wrote.
    QList<host::RunSummary> allRuns() const
    {
        // A missing database is a valid answer, no runs at all, and is told apart from one that
        // cannot be opened, which fails the test.
        if (!QFileInfo::exists(host::local::RunDatabase::path(path(u"store"_s))))
            return {};   // no program opened the store
        auto database = host::local::RunDatabase::openForReading(path(u"store"_s));
        EXPECT_TRUE(database.ok()) << database.error().toStdString();
        // EXPECT does not stop the function, so a failed open has to be handled here as well
        // before value() is used.
        return database ? database.value()->runs() : QList<host::RunSummary>();
    }

    // For tests that have made one mailing so far. With no runs it records the failure and returns
    // an empty summary, since value(0) has a default where first() would need an entry.
    host::RunSummary onlyRun() const
    {
        const QList<host::RunSummary> all = allRuns();
        EXPECT_EQ(all.size(), 1);
        return all.value(0);
    }

    // Holds everything a test creates and is removed with its content when the fixture goes.
    // Declared before the server, it outlives it.
    QTemporaryDir m_dir;
    SmtpServer m_server;
};

// Turns a QString into something that can be streamed into the message of an assertion.
std::string text(const QString &value)
{
    return value.toStdString();
}

TEST_F(CorvaneSend, MergesEveryRowOfACsvWithItsOwnValuesAndWritesTheResults)
{
    // The second row tests the quoting rules: the comma in "Bob, Jr." belongs to the value and
    // does not shift the address into another column, and the quotes around "Paris" are not part
    // of the city.
    write(u"list.csv"_s, "Name,EMail,City\nAnna,anna@example.org,Berlin\n\"Bob, Jr.\",bob@example.org,\"Paris\"\n");
    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    const QList<SmtpServer::Message> messages = m_server.messages();
    ASSERT_EQ(messages.size(), 2);
    // Keyed by address because the order in which copies arrive is not part of what is tested.
    // With one recipient for each message the joined key is that address.
    QMap<QString, QByteArray> byRecipient;
    for (const auto &message : messages)
        byRecipient.insert(message.recipients.join(u','), message.data);
    EXPECT_TRUE(byRecipient.value(u"anna@example.org"_s).contains("Dear Anna in Berlin,"));
    EXPECT_TRUE(byRecipient.value(u"anna@example.org"_s).contains("Subject: Offer for Anna"));
    EXPECT_TRUE(byRecipient.value(u"bob@example.org"_s).contains("Dear Bob, Jr. in Paris,"));
    EXPECT_EQ(onlyRun().counts.delivered, 2);

    // The run's id is read from the database, as no output of the mailing is parsed for it. The
    // file name is relative, so the results land in the temporary folder.
    const Ran results = run({u"--results"_s, onlyRun().id, u"results.csv"_s});
    ASSERT_EQ(results.exitCode, 0) << text(results.err);
    QFile csv(path(u"results.csv"_s));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    EXPECT_TRUE(written.contains("anna@example.org")) << written.toStdString();
    EXPECT_TRUE(written.contains("bob@example.org")) << written.toStdString();
    EXPECT_TRUE(run({u"--list-runs"_s}).out.contains(onlyRun().id));
}

// A draft of the store is named by its subject; a subject no draft has lists the drafts.
TEST_F(CorvaneSend, SendsADraftOfTheStoreNamedByItsSubject)
{
    // Drafts lie in a Maildir folder: the part after ":2," in the file name holds the flags, here
    // S for seen.
    write(u"store/Drafts/cur/1.draft:2,S"_s,
          "Subject: Spring news for #Name#\nContent-Type: text/plain\n\nHi #Name#\n");
    write(u"store/Drafts/cur/2.draft:2,S"_s, "Subject: Another draft\nContent-Type: text/plain\n\nOther\n");
    writeList(2);
    // "Spring news" is only the beginning of a real subject. The lookup takes the whole subject,
    // placeholders included, so this is refused and the answer lists the drafts there are.
    const Ran missing = run({u"--draft"_s, u"Spring news"_s, u"--csv"_s, u"list.csv"_s});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(u"No draft of the store has the subject \"Spring news\""_s)) << text(missing.err);
    EXPECT_TRUE(missing.err.contains(u"\"Another draft\""_s)) << text(missing.err);

    const Ran ran = run({u"--draft"_s, u"Spring news for #Name#"_s, u"--csv"_s, u"list.csv"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    QStringList subjects;
    // Cuts the subject out of the raw message: everything after the first "Subject: ", then the
    // part before the next line feed; trimmed() drops the carriage return left at its end.
    // "...Subject: Spring news for Person 1\r\n..." gives "Spring news for Person 1".
    for (const SmtpServer::Message &message : m_server.messages())
        subjects.append(QString::fromUtf8(message.data).section(u"Subject: "_s, 1).section(u'\n', 0, 0).trimmed());
    // Sorted because the copies may arrive in either order.
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{u"Spring news for Person 1"_s, u"Spring news for Person 2"_s}));
}

TEST_F(CorvaneSend, SendsBccPacksWithTheOwnAddressInTo)
{
    // Five rows in packs of two make messages with 2, 2 and 1 rows, hence the three messages
    // expected below.
    writeList(5);
    const QStringList arguments{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--mode"_s,
                                u"bcc"_s,       u"--pack"_s,      u"2"_s,     u"--to"_s,     u"news@example.org"_s};
    // The message's placeholders are not filled in BCC packs: the check stops the run first.
    const Ran checked = run(arguments);
    // Findings of the check end the run with 2 before anything is sent; the same command with
    // --yes goes past them.
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_TRUE(checked.err.contains(u"check: This way of sending fills in no placeholders"_s)) << text(checked.err);
    EXPECT_TRUE(m_server.messages().isEmpty());

    const Ran ran = run(arguments + QStringList{u"--yes"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    // Three messages carry the own address in To, yet the count is 5: it speaks of the list's
    // rows.
    EXPECT_TRUE(ran.err.contains(u", 5 delivered,"_s)) << "rows, not the own address: " << text(ran.err);
    const QList<SmtpServer::Message> messages = m_server.messages();
    ASSERT_EQ(messages.size(), 3);
    for (const auto &message : messages) {
        EXPECT_TRUE(message.data.contains("To: news@example.org")) << message.data.toStdString();
        // The pack's addresses belong in the envelope alone. A Bcc header in the data would show
        // each recipient the others.
        EXPECT_FALSE(message.data.contains("Bcc:"));
    }
    // Looks up the five rows' addresses one by one, so a copy to the own address does not disturb
    // the check.
    const QMap<QString, int> counts = received();
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(counts.value(u"p%1@example.org"_s.arg(i)), 1) << i;
}

TEST_F(CorvaneSend, ReadsAContactFolderOfTheStore)
{
    // Two contacts on two levels: Anna in Customers/Europe, Acme one folder above. Choosing the
    // lower folder has to leave the upper one's contact out, which the single message below
    // confirms.
    write(u"store/Contacts/Customers/Europe/berlin.vcf"_s,
          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Weber;Anna;;;\r\nFN:Anna Weber\r\nEMAIL:anna@example.org\r\nEND:VCARD\r\n");
    write(u"store/Contacts/Customers/acme.vcf"_s,
          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Acme;;;;\r\nFN:Acme\r\nEMAIL:acme@example.org\r\nEND:VCARD\r\n");
    write(u"contact.eml"_s, "Subject: Hello\nContent-Type: text/plain\n\nDear #FullName#,\n");
    const Ran ran = run({u"--message"_s, u"contact.eml"_s, u"--contacts"_s, u"Customers/Europe"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    const QList<SmtpServer::Message> messages = m_server.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().recipients, QStringList{u"anna@example.org"_s});
    EXPECT_TRUE(messages.first().data.contains("Dear Anna Weber,"));

    // A folder name that does not exist is refused, and the answer names one that does at that
    // level.
    const Ran missing = run({u"--message"_s, u"contact.eml"_s, u"--contacts"_s, u"Customers/Asia"_s});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(u"\"Europe\""_s)) << text(missing.err);
}

TEST_F(CorvaneSend, ReadsAWorkbookSheetThroughTheHelperProgram)
{
    // A Python script writes the workbooks into "books". Both its end and its exit code are
    // asserted, so a failing script shows up here with its own error output and not as a puzzling
    // failure of the program under test.
    QProcess make;
    make.start(u"/usr/bin/python3"_s, {QString::fromUtf8(MAKE_XLS), path(u"books"_s)});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // Sheet "Contacts": Email, Name, City, with one row that holds no address.
    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--sheet"_s, u"books/contacts.xlsx"_s, u"--table"_s,
                         u"Contacts"_s, u"--yes"_s});
    // The row without an address is a finding of the check; --yes lets the remaining rows go, and
    // since that row was left out beforehand the exit code is 0.
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"row 4, field \"Email\""_s)) << text(ran.err);
    QMap<QString, QByteArray> byRecipient;
    for (const auto &message : m_server.messages())
        byRecipient.insert(message.recipients.join(u','), message.data);
    ASSERT_EQ(byRecipient.size(), 3);
    EXPECT_TRUE(byRecipient.value(u"ann@example.org"_s).contains("Dear Ann in Oslo,"));
    // Bob's row has no city: the placeholder becomes empty text and the words around it stay,
    // which gives "in ,".
    EXPECT_TRUE(byRecipient.value(u"bob@example.org"_s).contains("Dear Bob in ,"));
}

// Rows below a gap in a sheet are read; the rows without an address between are named.
TEST_F(CorvaneSend, ReadsTheRowsOfASheetBelowAGap)
{
    QProcess make;
    make.start(u"/usr/bin/python3"_s, {QString::fromUtf8(MAKE_XLS), path(u"books"_s)});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // A dry run goes on without --yes although the check has findings, so it can show them and the
    // copies together.
    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--sheet"_s, u"books/gaps.xlsx"_s, u"--table"_s,
                         u"No address"_s, u"--dry-run"_s, u"preview"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    // The rows without an address are named on the error output but are not part of the count:
    // four rows hold an address and four copies are written.
    EXPECT_TRUE(ran.out.contains(u"the copies for 4 of 4 rows"_s)) << text(ran.out);
    for (const int row : {4, 5, 6})
        EXPECT_TRUE(ran.err.contains(u"row %1, field \"Email\": no address"_s.arg(row))) << text(ran.err);
}

// A list of "Name <address>" lines, as mail programs copy them out: the name fills #Name#; a
// repeated address gets one copy with --once-per-address.
TEST_F(CorvaneSend, AddressesWithNamesFillTheNameAndRepeatsGoOnce)
{
    // The third line repeats the first address in capitals, so finding the repeat depends on
    // comparing without letter case. The quoted name holds a comma that must not split the entry
    // in two.
    write(u"named.txt"_s, "Ann Smith <ann@example.org>\n\"Smith, Bob\" <bob@example.org>\nANN@example.org\n");
    write(u"named.eml"_s, "Subject: Hello\nContent-Type: text/plain\n\nDear #Name#,\n");
    const QStringList arguments{u"--message"_s, u"named.eml"_s, u"--addresses"_s, u"named.txt"_s};
    // Without the option a repeated address is a finding, and the run stops with 2.
    const Ran twice = run(arguments);
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_TRUE(m_server.messages().isEmpty());

    const Ran ran = run(arguments + QStringList{u"--once-per-address"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    QMap<QString, QByteArray> byRecipient;
    for (const auto &message : m_server.messages())
        byRecipient.insert(message.recipients.join(u','), message.data);
    ASSERT_EQ(byRecipient.size(), 2);
    // Of the two entries for this address the first one counts: the copy carries its name, which
    // the bare third line could not have filled.
    EXPECT_TRUE(byRecipient.value(u"ann@example.org"_s).contains("Dear Ann Smith,"));
    EXPECT_TRUE(byRecipient.value(u"bob@example.org"_s).contains("Dear Smith, Bob,"));
}

// Each copy of a dry run is a pair of files: the message as .eml and its envelope as .rcpt, so
// three rows give three of each.
TEST_F(CorvaneSend, DryRunWritesEveryCopyWithItsEnvelopeAndSendsNothing)
{
    writeList(3);
    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--dry-run"_s, u"preview"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    const QDir preview(path(u"preview"_s));
    const QStringList copies = preview.entryList({u"*.eml"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 3);
    EXPECT_EQ(preview.entryList({u"*.rcpt"_s}, QDir::Files).size(), 3);
    QStringList envelopes;
    // The envelopes are read together and searched as one text, since which file belongs to which
    // row is not what is tested.
    for (const QString &name : preview.entryList({u"*.rcpt"_s}, QDir::Files, QDir::Name)) {
        QFile file(preview.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        envelopes.append(QString::fromUtf8(file.readAll()));
    }
    EXPECT_TRUE(envelopes.join(u""_s).contains(u"To: p2@example.org"_s));
    // Sending nothing is checked twice: at the server, and in the store, where no run may appear
    // that --continue could pick up later.
    EXPECT_TRUE(m_server.messages().isEmpty());
    EXPECT_TRUE(allRuns().isEmpty());   // the real store keeps no trace
}

// Wrong options and input: exit 2, nothing at the server, a message that names what is wrong.
TEST_F(CorvaneSend, RefusesWrongOptionsAndInputSendingNothing)
{
    write(u"list.csv"_s, "Name,EMail,City\nAnna,anna@example.org,Berlin\nBad,not-an-address,X\n");
    write(u"nomail.csv"_s, "Name,Contact\nAnna,anna@example.org\n");
    // Read with commas this header is a single field, "Name;Vorname;E-Mail"; split at semicolons
    // it has three, which is the count the expected hint gives.
    write(u"semicolons.csv"_s, "Name;Vorname;E-Mail\nMeier;Anna;anna@example.org\n");
    write(u"header-only.csv"_s, "Name,EMail\n");
    // None of the four values is an address, so the column as a whole is doubted. The expected
    // message counts all four but quotes three as examples.
    write(u"invalid.csv"_s, "Name,EMail\nA,one\nB,two\nC,three\nD,four\n");
    // A value of 10,000 characters, for the rule that messages quote long values cut short.
    write(u"long.csv"_s, "Name,EMail\nA,a@example.org\nB," + QByteArray(10000, 'x') + "\n");
    // The length is given because the data contains zero bytes; without it the array would end
    // before the first one, after five bytes.
    write(u"binary.csv"_s, QByteArray("PK\x03\x04\x14\x00\x06\x00", 8));
    QProcess make;
    make.start(u"/usr/bin/python3"_s, {QString::fromUtf8(MAKE_XLS), path(u"books"_s)});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QStringList send{u"--message"_s, u"message.eml"_s};
    // Each case pairs a command line with a piece of text its error output has to contain. The
    // first two leave out the message and the list in turn and expect the option that is needed to
    // be named; a misspelt option is answered with the nearest real one.
    const struct {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{u"--csv"_s, u"list.csv"_s}, u"--message"_s},
        {{u"--message"_s, u"message.eml"_s}, u"--csv"_s},
        {{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--mode"_s, u"bcc"_s}, u"--pack"_s},
        {{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--mode"_s, u"all"_s}, u"\"all\""_s},
        {{u"--message"_s, u"missing.eml"_s, u"--csv"_s, u"list.csv"_s}, u"missing.eml"_s},
        {{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"nomail.csv"_s}, u"\"Name\", \"Contact\""_s},
        {{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--fields"_s, u"Town"_s}, u"\"Town\""_s},
        // The check finds the row left out: without --yes nothing goes.
        {{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s}, u"line 3, field \"EMail\""_s},
        {{u"--continue"_s, u"../x"_s}, u"--list-runs"_s},
        // Each message says what to do.
        {send + QStringList{u"--csv"_s, u"semicolons.csv"_s}, u"3 fields at \";\": try --separator \";\""_s},
        {send + QStringList{u"--csv"_s, u"header-only.csv"_s}, u"holds no records below its field names"_s},
        {send + QStringList{u"--csv"_s, u"invalid.csv"_s},
         u"field \"EMail\"; 4 hold something else, such as line 2 \"one\", line 3 \"two\", line 4 \"three\". "
         "Name the field that holds the addresses with --email-field"_s},
        {send + QStringList{u"--sheet"_s, u"books/gaps.xlsx"_s, u"--table"_s, u"Empty row 1"_s},
         u"the field names are read from row 1, which is empty"_s},
        {send + QStringList{u"--csv"_s, u"list.csv"_s, u"--dryrun"_s, u"preview"_s},
         u"Unknown option 'dryrun'. Did you mean --dry-run?"_s},
        {send + QStringList{u"--csv"_s, u"binary.csv"_s}, u"save it as UTF-8"_s},
        {send + QStringList{u"--csv"_s, u"long.csv"_s}, u"\"xxxxxxxxxx"_s},
    };
    for (const auto &each : cases) {
        const Ran ran = run(each.arguments);
        EXPECT_EQ(ran.exitCode, 2) << text(each.arguments.join(u' '));
        EXPECT_TRUE(ran.err.contains(each.says)) << text(each.arguments.join(u' ')) << ": " << text(ran.err);
        EXPECT_FALSE(ran.err.contains(u"'.."_s)) << text(ran.err);
        // Checked for each case, but it matters for long.csv, whose value alone is five times this
        // limit.
        EXPECT_LT(ran.err.size(), 2000) << "long values are cut";
    }
    EXPECT_TRUE(m_server.messages().isEmpty());

    // With --yes the bad row is left out and the rest is sent. The exit code is 0, not 1: a row
    // without a valid address does not enter the run, so it does not count as unsent.
    const Ran yes = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--yes"_s});
    EXPECT_EQ(yes.exitCode, 0) << text(yes.err);
    EXPECT_EQ(received(), (QMap<QString, int>{{u"anna@example.org"_s, 1}}));
}

// The loop closed from the command line: a mailing, what comes back to the sender in a Maildir
// inbox (a bounce, an unsubscribe request, an out-of-office reply), --read-replies, Results and
// the suppression list, and a second mailing to the same list that leaves those rows out.
TEST_F(CorvaneSend, RepliesReadFromTheInboxLeaveTheirRowsOutOfTheNextMailing)
{
    writeList(4);
    ASSERT_EQ(run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s}).exitCode, 0);
    // Taken now because after the second mailing the store holds two runs and onlyRun() would
    // fail.
    const QString first = onlyRun().id;
    // The copies as the server got them. The bounce and the unsubscribe request are made from
    // them, so each refers to the very copy its recipient received.
    QMap<QString, QByteArray> copies;
    for (const SmtpServer::Message &message : m_server.messages())
        copies.insert(message.recipients.join(u','), message.data);
    ASSERT_EQ(copies.size(), 4);

    // Puts a message into the inbox the way a mail server would, as a file of its own in "new".
    // The static counter keeps the names apart: M1P1, M2P1 and so on; with equal names a later
    // message would replace an earlier one.
    const auto deliver = [this](const QByteArray &message) {
        static int n = 0;
        write(u"inbox/new/1766000000.M%1P1.test"_s.arg(++n), message);
    };
    // A Maildir has three folders: cur, new and tmp. The third, new, is created by write() with
    // the first message.
    QDir().mkpath(path(u"inbox/cur"_s));
    QDir().mkpath(path(u"inbox/tmp"_s));
    // A status code beginning with 5 is a permanent failure, so this address is expected to end up
    // on the suppression list.
    deliver(returnmail::bounce(copies.value(u"p1@example.org"_s), "p1@example.org", "5.1.1", "user unknown"));
    const QByteArray request = returnmail::unsubscribeRequest(copies.value(u"p2@example.org"_s), "p2@example.org");
    ASSERT_FALSE(request.isEmpty()) << "the copy offers a way out";
    deliver(request);
    // Built from the address alone. An automatic reply says nothing against the address, so row 3
    // has to stay delivered and be mailed again.
    deliver(returnmail::outOfOffice("p3@example.org"));
    {
        // The inbox is added to the stored settings, keeping the rest, before the program is
        // started to read it.
        host::local::IniSettingsStore store(path(u"config"_s));
        app::HostSettings settings = app::HostSettings::read(store);
        settings.inboxMaildir = path(u"inbox"_s);
        ASSERT_TRUE(settings.write(store).ok());
    }
    const Ran read = run({u"--read-replies"_s});
    ASSERT_EQ(read.exitCode, 0) << text(read.err);
    EXPECT_TRUE(read.out.contains(u"Read 3 new messages: 1 bounced for good, 0 bounced for now, 1 unsubscribed"_s))
        << text(read.out);
    EXPECT_TRUE(read.out.contains(u"1 automatic replies"_s)) << text(read.out);
    // All three files still lie in "new", so the folder does not tell what was read; the program
    // has to remember that by itself.
    EXPECT_TRUE(run({u"--read-replies"_s}).out.contains(u"Read 0 new messages"_s));   // only what is new
    EXPECT_EQ(QDir(path(u"inbox/new"_s)).entryList(QDir::Files).size(), 3);           // nothing deleted

    ASSERT_EQ(run({u"--results"_s, first, u"results.csv"_s}).exitCode, 0);
    QFile csv(path(u"results.csv"_s));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray results = csv.readAll();
    EXPECT_TRUE(results.contains("p1@example.org,bounced,Bounced for good")) << results.toStdString();
    EXPECT_TRUE(results.contains("5.1.1 ")) << results.toStdString();
    EXPECT_TRUE(results.contains("p2@example.org,unsubscribed,")) << results.toStdString();
    // The out-of-office reply leaves the row's state untouched.
    EXPECT_TRUE(results.contains("p3@example.org,delivered,")) << results.toStdString();
    const Ran listed = run({u"--suppressed"_s});
    EXPECT_TRUE(listed.out.contains(u"p1@example.org\thard bounce\t"_s)) << text(listed.out);
    EXPECT_TRUE(listed.out.contains(u"p2@example.org\tunsubscribed\t"_s)) << text(listed.out);
    EXPECT_FALSE(listed.out.contains(u"p3@example.org"_s));

    const Ran again = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    ASSERT_EQ(again.exitCode, 0) << text(again.err);
    EXPECT_TRUE(again.err.contains(u"note: 2 addresses are on the suppression list"_s)) << text(again.err);
    QStringList secondTo;
    // The first mailing left four messages at the server, so the second one's begin at index 4.
    for (const SmtpServer::Message &message : m_server.messages().mid(4))
        secondTo += message.recipients;
    secondTo.sort();
    EXPECT_EQ(secondTo, (QStringList{u"p3@example.org"_s, u"p4@example.org"_s}));
    // The newest run comes first, which makes this the second mailing.
    const host::RunSummary second = allRuns().first();
    // Suppressed rows stay in the run with a state of their own: two delivered and two suppressed
    // account for the four rows of the list.
    EXPECT_EQ(std::tie(second.counts.delivered, second.counts.suppressed), std::tuple(2, 2));
}

// The way out from the command line: the body's placeholder becomes each row's own link, an
// unsubscribe page adds one-click, --no-unsubscribe offers none; wrong settings send nothing.
TEST_F(CorvaneSend, TheWayOutIsSetFromTheCommandLineAndFilledPerRow)
{
    write(u"list.csv"_s, "Name,EMail\nAnna,anna@example.org\nBob,bob@example.org\n");
    // The placeholder in the body is filled with the same link that the List-Unsubscribe header
    // offers, as the comparison below shows.
    write(u"leave.eml"_s,
          "From: Sender <sender@example.org>\nSubject: News\nContent-Type: text/plain; charset=utf-8\n\n"
          "Hello #Name#.\nLeave: #Unsubscribe#\n");
    const QStringList send{u"--message"_s, u"leave.eml"_s, u"--csv"_s, u"list.csv"_s};
    const Ran plain = run(send);
    ASSERT_EQ(plain.exitCode, 0) << text(plain.err);
    EXPECT_FALSE(plain.err.contains(u"offers no way to unsubscribe"_s));
    QMap<QString, QByteArray> copies;
    for (const SmtpServer::Message &message : m_server.messages())
        copies.insert(message.recipients.join(u','), message.data);
    const QByteArray anna = copies.value(u"anna@example.org"_s);
    const QString header = returnmail::header(anna, "List-Unsubscribe");
    ASSERT_TRUE(header.startsWith(u"<mailto:sender@example.org?subject=Unsubscribe%20"_s)) << text(header);
    // The header has the form <mailto:...>. Taking off the first and the last character leaves the
    // bare link, which has to stand in the body as it is; this works as long as the header holds a
    // single link.
    EXPECT_TRUE(returnmail::bodyText(anna).contains("Leave: " + header.mid(1).chopped(1).toUtf8()))
        << anna.toStdString();
    // The link differs from row to row; with equal links a request could not be traced to the
    // recipient who sent it.
    EXPECT_NE(returnmail::header(copies.value(u"bob@example.org"_s), "List-Unsubscribe"), header);

    // The page address mixes two kinds of placeholders: {token} for the row's own token and
    // #EMail# for a field of the list.
    const Ran page = run(send
                         + QStringList{u"--unsubscribe-page"_s, u"https://example.org/leave?t={token}&m=#EMail#"_s,
                                       u"--unsubscribe-address"_s, u"leave@example.org"_s});
    ASSERT_EQ(page.exitCode, 0) << text(page.err);
    // Each mailing in this test adds two messages: the plain one filled indexes 0 and 1, this one
    // 2 and 3, and the next one begins at 4. Adding a mailing in between shifts these numbers.
    const QByteArray onePage = m_server.messages().at(2).data;
    // The header that marks a link for one-click unsubscribing. It belongs to an https page, so it
    // is expected with --unsubscribe-page.
    EXPECT_EQ(returnmail::header(onePage, "List-Unsubscribe-Post"), u"List-Unsubscribe=One-Click"_s);
    EXPECT_TRUE(returnmail::header(onePage, "List-Unsubscribe").contains(u"mailto:leave@example.org"_s));
    EXPECT_TRUE(returnmail::bodyText(onePage).contains("Leave: https://example.org/leave?t=")) << onePage.toStdString();
    // A field inserted into the link is percent-encoded, so the @ arrives as %40. The domain alone
    // is looked for because either row may have come first.
    EXPECT_TRUE(returnmail::bodyText(onePage).contains("%40example.org")) << onePage.toStdString();

    // Switching the way out off removes the header and empties the placeholder, while the
    // template's own word "Leave:" remains; the raw placeholder must not reach a reader.
    const Ran none = run(send + QStringList{u"--no-unsubscribe"_s});
    ASSERT_EQ(none.exitCode, 0) << text(none.err);
    const QByteArray without = m_server.messages().at(4).data;
    EXPECT_TRUE(returnmail::header(without, "List-Unsubscribe").isEmpty());
    EXPECT_TRUE(returnmail::bodyText(without).contains("Leave:")) << without.toStdString();
    EXPECT_FALSE(without.contains("#Unsubscribe#")) << without.toStdString();

    // The usual template has no unsubscribe placeholder, which earns a note and does not stop the
    // mailing. The list of this test has no City column, although that template asks for one.
    const Ran noText = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--yes"_s});
    EXPECT_EQ(noText.exitCode, 0) << text(noText.err);
    EXPECT_TRUE(noText.err.contains(u"note: the message's text offers no way to unsubscribe; put #Unsubscribe#"_s))
        << text(noText.err);

    // Counted after the mailings above, so the comparison at the end sees just what the wrong
    // settings would have sent.
    const int before = int(m_server.messages().size());
    // Each setting is refused for one reason: a page that is not https, a page without the token,
    // an address that is none, and two options that exclude each other.
    const struct {
        QStringList arguments;
        QString says;
    } wrong[] = {
        {{u"--unsubscribe-page"_s, u"http://example.org/{token}"_s}, u"is not an https address"_s},
        {{u"--unsubscribe-page"_s, u"https://example.org/leave"_s}, u"has no {token}"_s},
        {{u"--unsubscribe-address"_s, u"nobody"_s}, u"is not an e-mail address"_s},
        {{u"--no-unsubscribe"_s, u"--unsubscribe-address"_s, u"a@example.org"_s}, u"give one or the other"_s},
    };
    for (const auto &each : wrong) {
        const Ran ran = run(send + each.arguments);
        EXPECT_EQ(ran.exitCode, 2) << text(each.arguments.join(u' '));
        EXPECT_TRUE(ran.err.contains(each.says)) << text(ran.err);
    }
    EXPECT_EQ(m_server.messages().size(), before);
}

// The same loop end to end through a real IMAP server: the SMTP fixture's copies, their bounces
// and unsubscribe requests delivered into Dovecot (TLS, a password), read by --read-replies with
// recognised messages moved to a folder, Results and the suppression list updated, and the next
// mailing leaving those rows out.
class CorvaneSendImap : public CorvaneSend
{
protected:
    // The base comes first because the settings it wrote are extended here. The certificate has to
    // exist before the server starts with its files, and the port is asked for once the server
    // runs.
    void SetUp() override
    {
        CorvaneSend::SetUp();
        ASSERT_TRUE(m_certificate.create());
        ASSERT_TRUE(m_imap.start(m_certificate.certFile(), m_certificate.keyFile()));
        host::local::IniSettingsStore store(path(u"config"_s));
        app::HostSettings settings = app::HostSettings::read(store);
        settings.inboxImapHost = u"127.0.0.1"_s;
        settings.inboxImapPort = m_imap.port();
        settings.inboxImapUser = ImapServer::user();
        settings.inboxMoveTo = u"Processed"_s;
        // The test's own certificate is signed by no known authority; naming it here lets the TLS
        // connection to the local server be accepted.
        settings.trustedCertificates = m_certificate.certFile();
        ASSERT_TRUE(settings.write(store).ok());
    }

    // --read-replies with the inbox's password on the standard input.
    Ran readReplies() const
    {
        // run() offers no way to write to the program, so the process is handled here. Descriptor
        // 0 is the standard input; the newline ends the password, and closing the channel lets a
        // reader that waits for the end of input go on.
        QProcess process;
        start(process, {u"--read-replies"_s, u"--password-fd"_s, u"0"_s});
        process.write(ImapServer::password().toUtf8() + '\n');
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return finished(process);
    }

    // Declared before the server, so it is destroyed after the server that uses its files.
    TestCertificate m_certificate;
    ImapServer m_imap;
};

TEST_F(CorvaneSendImap, BouncesAndUnsubscribesFromTheImapInboxLeaveTheirRowsOutOfTheNextRun)
{
    writeList(4);
    ASSERT_EQ(run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s}).exitCode, 0);
    const QString first = onlyRun().id;
    QMap<QString, QByteArray> copies;
    for (const SmtpServer::Message &message : m_server.messages())
        copies.insert(message.recipients.join(u','), message.data);
    // Four kinds of mail: a permanent failure, a request to unsubscribe, an automatic reply and,
    // with a status beginning with 4, a failure for the time being.
    m_imap.deliver(returnmail::bounce(copies.value(u"p1@example.org"_s), "p1@example.org", "5.1.1", "user unknown"));
    m_imap.deliver(returnmail::unsubscribeRequest(copies.value(u"p2@example.org"_s), "p2@example.org"));
    m_imap.deliver(returnmail::outOfOffice("p3@example.org"));
    m_imap.deliver(returnmail::bounce(copies.value(u"p4@example.org"_s), "p4@example.org", "4.2.2", "mailbox full"));

    const Ran read = readReplies();
    ASSERT_EQ(read.exitCode, 0) << text(read.err);
    EXPECT_TRUE(read.out.contains(u"Read 4 new messages: 1 bounced for good, 1 bounced for now, 1 unsubscribed"_s))
        << text(read.out);
    EXPECT_TRUE(read.out.contains(u"3 moved to Processed"_s)) << text(read.out);
    // The two bounces and the request were recognised and moved, 3 in all; the automatic reply
    // makes up the one left in the inbox.
    EXPECT_EQ(m_imap.messageCount(u"Processed"_s), 3);
    EXPECT_EQ(m_imap.messageCount(), 1);   // the out-of-office reply stays; nothing is deleted
    // One message is still in the inbox, so reading nothing new shows that it is remembered as
    // read.
    EXPECT_TRUE(readReplies().out.contains(u"Read 0 new messages"_s));

    ASSERT_EQ(run({u"--results"_s, first, u"results.csv"_s}).exitCode, 0);
    QFile csv(path(u"results.csv"_s));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray results = csv.readAll();
    EXPECT_TRUE(results.contains("p1@example.org,bounced,Bounced for good")) << results.toStdString();
    EXPECT_TRUE(results.contains("p2@example.org,unsubscribed,")) << results.toStdString();
    // A temporary failure also marks the row as bounced, but with its own wording and without
    // putting the address on the suppression list.
    EXPECT_TRUE(results.contains("p4@example.org,bounced,Bounced for now")) << results.toStdString();
    const Ran listed = run({u"--suppressed"_s});
    EXPECT_TRUE(listed.out.contains(u"p1@example.org\thard bounce"_s)) << text(listed.out);
    EXPECT_TRUE(listed.out.contains(u"p2@example.org\tunsubscribed"_s)) << text(listed.out);
    EXPECT_FALSE(listed.out.contains(u"p4@example.org"_s));   // one soft bounce is not enough

    ASSERT_EQ(run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s}).exitCode, 0);
    QStringList secondTo;
    for (const SmtpServer::Message &message : m_server.messages().mid(4))
        secondTo += message.recipients;
    secondTo.sort();
    // Row 4 bounced for now and is mailed again; rows 1 and 2 are left out.
    EXPECT_EQ(secondTo, (QStringList{u"p3@example.org"_s, u"p4@example.org"_s}));
}

// The list by hand: add, remove, export and import, with the mistakes each can meet.
TEST_F(CorvaneSend, TheSuppressionListIsKeptFromTheCommandLine)
{
    // Adding is all or nothing: one bad address keeps the valid one before it off the list too.
    const Ran bad = run({u"--suppressed"_s, u"add"_s, u"ann@example.org"_s, u"not-an-address"_s});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(u"\"not-an-address\" is no e-mail address"_s)) << text(bad.err);
    EXPECT_TRUE(bad.err.contains(u"Nothing was added"_s));
    EXPECT_EQ(run({u"--suppressed"_s, u"add"_s, u"ann@example.org"_s, u"bob@example.org"_s}).exitCode, 0);
    // Removing works entry by entry: bob goes, found in spite of the capitals, and carl, who was
    // not on the list, is reported. The exit code 1 marks a request met in part.
    const Ran removed = run({u"--suppressed"_s, u"remove"_s, u"BOB@example.org"_s, u"carl@example.org"_s});
    EXPECT_EQ(removed.exitCode, 1);
    EXPECT_TRUE(removed.out.contains(u"1 addresses taken off"_s)) << text(removed.out);
    EXPECT_TRUE(removed.err.contains(u"Not on the list: carl@example.org"_s)) << text(removed.err);

    ASSERT_EQ(run({u"--suppressed"_s, u"remove"_s, u"ann@example.org"_s}).exitCode, 0);
    // bob was taken off above and ann just now. The whole error output is compared, so any further
    // line there would fail the test.
    EXPECT_EQ(run({u"--suppressed"_s}).err, u"The suppression list is empty.\n"_s);
    ASSERT_EQ(run({u"--suppressed"_s, u"add"_s, u"ann@example.org"_s}).exitCode, 0);
    ASSERT_EQ(run({u"--suppressed"_s, u"export"_s, u"list.csv"_s}).exitCode, 0);
    QFile exported(path(u"list.csv"_s));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // Splitting at line feeds leaves the carriage return of each CRLF on its line, which is why
    // the expected header ends in \r.
    const QList<QByteArray> lines = exported.readAll().split('\n');
    EXPECT_EQ(lines.at(0), "Address,Reason,Added,Run,Server words\r");
    // The date added changes from day to day, so only the first two digits of the year are
    // compared.
    EXPECT_TRUE(lines.at(1).startsWith("ann@example.org,by hand,20")) << lines.at(1).toStdString();

    // What an unsubscribe page collected: a column of its own, a stray line named and left out.
    write(u"collected.csv"_s, "Name;E-Mail\r\nDora;dora@example.org\r\nEve;eve@\r\n\"Ann\";ANN@example.org\r\n");
    const Ran imported = run({u"--suppressed"_s, u"import"_s, u"collected.csv"_s});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_TRUE(imported.err.contains(u"line 3: \"eve@\" is no e-mail address"_s)) << text(imported.err);
    EXPECT_TRUE(imported.out.contains(u"1 addresses added to the suppression list (1 were on it already)"_s))
        << text(imported.out);
    // An export read back keeps its reasons.
    ASSERT_EQ(run({u"--suppressed"_s, u"remove"_s, u"ann@example.org"_s}).exitCode, 0);
    // Reads back the file exported earlier. ann was removed just before, so the reason listed
    // afterwards can only come from the file.
    ASSERT_EQ(run({u"--suppressed"_s, u"import"_s, u"list.csv"_s}).exitCode, 0);
    EXPECT_TRUE(run({u"--suppressed"_s}).out.contains(u"ann@example.org\tby hand"_s));

    // The base fixture sets no inbox, so there is nothing to read from; the refusal names the
    // setting to fill in.
    const Ran noInbox = run({u"--read-replies"_s});
    EXPECT_EQ(noInbox.exitCode, 2);
    EXPECT_TRUE(noInbox.err.contains(u"InboxMaildir"_s)) << text(noInbox.err);
}

TEST_F(CorvaneSend, TestAndLimitSendToTheChosenRowsOnly)
{
    writeList(4);
    // A test copy is merged with the first row's values but goes to the given address, so p1 gets
    // nothing yet.
    const Ran test = run(
        {u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--test"_s, u"me@example.org"_s});
    ASSERT_EQ(test.exitCode, 0) << text(test.err);
    ASSERT_EQ(m_server.messages().size(), 1);
    EXPECT_EQ(m_server.messages().first().recipients, QStringList{u"me@example.org"_s});
    EXPECT_TRUE(m_server.messages().first().data.contains("Dear Person 1 in City 1,"));
    EXPECT_TRUE(allRuns().isEmpty());   // a test is no mailing

    const Ran limited = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--limit"_s, u"2"_s});
    ASSERT_EQ(limited.exitCode, 0) << text(limited.err);
    // The server's counts run on through the test, so the earlier test copy is among them.
    EXPECT_EQ(received(),
              (QMap<QString, int>{{u"me@example.org"_s, 1}, {u"p1@example.org"_s, 1}, {u"p2@example.org"_s, 1}}));

    // The rows beyond the limit belong to the run: --continue --limit sends them in batches.
    const host::RunSummary batched = allRuns().first();
    // The run takes in the whole list although the limit let two rows go; the other two wait in
    // it, and --continue needs no list file.
    EXPECT_EQ(batched.counts.rows, 4);
    EXPECT_TRUE(limited.err.contains(u"--continue "_s + batched.id + u" --limit N"_s)) << text(limited.err);
    // Goes on at the first row not yet sent: a limit of 1 brings row 3, and the call without a
    // limit brings row 4.
    const Ran next = run({u"--continue"_s, batched.id, u"--limit"_s, u"1"_s});
    ASSERT_EQ(next.exitCode, 0) << text(next.err);
    EXPECT_EQ(received().value(u"p3@example.org"_s), 1);
    EXPECT_EQ(received().value(u"p4@example.org"_s), 0);
    ASSERT_EQ(run({u"--continue"_s, batched.id}).exitCode, 0);
    EXPECT_EQ(received().value(u"p4@example.org"_s), 1);
    // Continuing a finished run is no error; it says that nothing is left and sends nothing.
    EXPECT_TRUE(run({u"--continue"_s, batched.id}).out.contains(u"no rows left"_s));
    EXPECT_EQ(received().size(), 5);   // nothing twice
}

// A list longer than the dialog's 32,767 rows is read into the run a batch at a time and sent
// from it: the check names what it finds far down the list, --limit and --continue --limit send
// it in batches, and every row is recorded and gets one copy.
TEST_F(CorvaneSend, AListLongerThanTheDialogsIsCheckedWholeAndSentInBatches)
{
    constexpr int rows = 40000;
    // Fifteen minutes in milliseconds, in place of the one minute run() allows by default.
    constexpr int limitMs = 15 * 60 * 1000;
    QByteArray csv = "Name,EMail,City\n";
    for (int i = 1; i <= rows; ++i) {
        const QByteArray name = i == 38000 ? QByteArray() : "Person " + QByteArray::number(i);
        const QByteArray address = i == 35001 ? "person-35001.example.org"
                                              : "p" + QByteArray::number(i) + "@example.org";
        csv += name + "," + address + ",City " + QByteArray::number(i % 7) + "\n";
    }
    csv += "Again,P2@example.org,City 2\n";   // line 40,002 repeats row 2's address
    write(u"list.csv"_s, csv);
    const QStringList send{u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s};

    // The first try, without --yes, has to report all three kinds of finding at once: the invalid
    // address, the repeated one as it is written in the list, and the row whose #Name# stays
    // empty.
    const Ran checked = run(send, limitMs);
    EXPECT_EQ(checked.exitCode, 2) << text(checked.err);
    EXPECT_TRUE(checked.err.contains(
        u"line 35002, field \"EMail\": \"person-35001.example.org\" is not a valid e-mail address"_s))
        << text(checked.err);
    EXPECT_TRUE(checked.err.contains(u"(P2@example.org)"_s)) << text(checked.err);
    EXPECT_TRUE(checked.err.contains(u"#Name#"_s) && checked.err.contains(u"p38000@example.org"_s))
        << text(checked.err);
    EXPECT_TRUE(m_server.messages().isEmpty());
    EXPECT_TRUE(allRuns().isEmpty());   // nothing was sent: no run is kept

    // 33,000 lies above 32,767, so this one batch already goes past the dialog's limit.
    const Ran first = run(send + QStringList{u"--yes"_s, u"--limit"_s, u"33000"_s}, limitMs);
    ASSERT_EQ(first.exitCode, 0) << text(first.err);
    const host::RunSummary batched = onlyRun();
    // The file has 40,000 numbered rows and the repeated one; less the invalid row that makes
    // 40,000 again.
    EXPECT_EQ(batched.counts.rows, rows);   // the invalid row left out, the repeated one in
    EXPECT_EQ(batched.counts.delivered, 33000);
    EXPECT_TRUE(first.err.contains(u"--continue "_s + batched.id + u" --limit N"_s)) << text(first.err);
    const Ran second = run({u"--continue"_s, batched.id, u"--limit"_s, u"5000"_s}, limitMs);
    ASSERT_EQ(second.exitCode, 0) << text(second.err);
    // 33,000 from the first batch and 5,000 from this one. The remaining 2,000 go with the call
    // below, which sets no limit.
    EXPECT_EQ(onlyRun().counts.delivered, 38000);
    const Ran rest = run({u"--continue"_s, batched.id}, limitMs);
    ASSERT_EQ(rest.exitCode, 0) << text(rest.err);

    const host::RunSummary done = onlyRun();
    EXPECT_EQ(done.counts.delivered, rows);
    EXPECT_EQ(done.counts.notSent, 0);
    const QMap<QString, int> byAddress = received();
    // received() keeps P2 and p2 apart. Folded to lower case they become one address with two
    // copies, so 40,000 copies reach 39,999 addresses.
    QMap<QString, int> got;   // without letter case
    for (auto each = byAddress.cbegin(); each != byAddress.cend(); ++each)
        got[each.key().toLower()] += each.value();
    EXPECT_EQ(got.size(), rows - 1);
    EXPECT_EQ(got.value(u"p2@example.org"_s), 2);   // the repeated row was sent with --yes
    EXPECT_EQ(got.value(u"p40000@example.org"_s), 1);
    // Iterating a QMap yields its values, so the lambda sees the number of copies. Exactly one
    // address may differ from 1, and the line above shows that it is p2.
    EXPECT_EQ(std::count_if(got.cbegin(), got.cend(), [](int copies) { return copies != 1; }), 1);
    // Each row went out with its own values, read back from the run.
    const QList<SmtpServer::Message> messages = m_server.messages();
    // Row 39999 lies in the last batch, long after the list was read. 39,999 modulo 7 is 1, hence
    // City 1 in the text.
    const auto last = std::find_if(messages.cbegin(), messages.cend(), [](const SmtpServer::Message &message) {
        return message.recipients == QStringList{u"p39999@example.org"_s};
    });
    // Ends the test if the copy is not there, since the next line reads through the iterator.
    ASSERT_NE(last, messages.cend());
    EXPECT_TRUE(last->data.contains("Dear Person 39999 in City 1,")) << last->data.toStdString();
}

// The server cannot be reached: the run ends with the copies waiting in the Outbox, an exit
// status that tells it from a delivered mailing and the reason; --deliver (for cron) delivers
// them once the server is there.
TEST_F(CorvaneSend, CopiesThatCannotBeDeliveredEndWithTheirReasonAndDeliverSendsThemLater)
{
    // Points the stored settings at a local port where no mail server is expected, so delivery
    // fails while the rest of the mailing works as usual.
    writeList(3);
    useTransport(u"smtp://127.0.0.1:1"_s);
    const Ran down = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    EXPECT_EQ(down.exitCode, 4) << text(down.err);
    EXPECT_TRUE(down.err.contains(u"3 copies wait in the Outbox for a later attempt (the next at "_s))
        << text(down.err);
    // The rows count as waiting, neither refused nor unsent: their copies are made and lie in the
    // Outbox.
    EXPECT_EQ(onlyRun().counts.waiting, 3);

    // The copies were queued under the old setting. That they arrive now shows that --deliver uses
    // the transport stored at the time it runs.
    useTransport(m_server.url());
    const Ran delivered = run({u"--deliver"_s});
    EXPECT_EQ(delivered.exitCode, 0) << text(delivered.err) << text(delivered.out);
    EXPECT_TRUE(delivered.out.contains(u"Delivered to 3 recipients"_s)) << text(delivered.out);
    EXPECT_EQ(received().size(), 3);
    // Delivery by a later program run is recorded in the mailing that made the copies, not as a
    // run of its own.
    EXPECT_EQ(onlyRun().counts.delivered, 3);
}

// Copies a kill left in flight are in doubt in the Outbox and in their run: listed with run,
// row and address; one sent again (delivered and recorded), one discarded (never sent).
TEST_F(CorvaneSend, CopiesInDoubtAreListedSentAgainOrDiscarded)
{
    writeList(2);
    // With no server to reach, both copies are left in the Outbox as files that the test can move
    // by hand.
    useTransport(u"smtp://127.0.0.1:1"_s);
    ASSERT_EQ(run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s}).exitCode, 4);
    const QDir waiting(path(u"store/Outbox/new"_s));
    // Sorted by name, so copies.at(0) is row 1 and copies.at(1) is row 2; the checks below rest on
    // this order.
    const QStringList copies = waiting.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 2);
    for (const QString &copy : copies)   // the kill, while both were handed to the server
        ASSERT_TRUE(QFile::rename(waiting.filePath(copy), path(u"store/Outbox/.inflight/"_s + copy)));

    // This call also brings the run up to date: the copies found in flight change from waiting to
    // in doubt, as the counts below show.
    const Ran listed = run({u"--in-doubt"_s});
    ASSERT_EQ(listed.exitCode, 0) << text(listed.err);
    const host::RunSummary mailing = onlyRun();
    EXPECT_EQ(mailing.counts.inDoubt, 2);
    EXPECT_EQ(mailing.counts.waiting, 0);
    // A copy is named by its file name, and that same name is what "send" and "discard" take as
    // their argument.
    for (const QString &copy : copies)
        EXPECT_TRUE(listed.out.contains(copy + u"  "_s + mailing.id)) << text(listed.out);
    EXPECT_TRUE(listed.out.contains(u"  1  p1@example.org  "_s)) << text(listed.out);

    useTransport(m_server.url());
    ASSERT_EQ(run({u"--in-doubt"_s, u"discard"_s, copies.at(0)}).exitCode, 0);
    const Ran sent = run({u"--in-doubt"_s, u"send"_s, copies.at(1)});
    ASSERT_EQ(sent.exitCode, 0) << text(sent.err);
    // The discarded copy belonged to p1, so p2 is the one address the server has seen.
    EXPECT_EQ(received(), (QMap<QString, int>{{u"p2@example.org"_s, 1}}));
    EXPECT_EQ(onlyRun().counts.delivered, 1);
    EXPECT_EQ(onlyRun().counts.inDoubt, 1);   // the discarded one: it may or may not have arrived
    EXPECT_EQ(run({u"--in-doubt"_s, u"send"_s, copies.at(0)}).exitCode, 2);   // gone
    EXPECT_TRUE(received().value(u"p1@example.org"_s) == 0);
}

// Each customer their own invoice, a greeting that falls back, a paragraph for one country
// and a Cc from the list: on the wire, in the envelope and in the run's rows. A row whose
// invoice is missing is named by the check; with --yes it gets no copy and Results says why.
TEST_F(CorvaneSend, SendsEachRowItsOwnInvoiceWithConditionsDefaultsAndCc)
{
    // The template exercises three things: a condition in the subject, a default after the bar in
    // #Name|customer#, and a condition with an else branch in the body. The list writes "de" where
    // the template asks for "DE", so the comparison has to ignore letter case.
    write(u"invoice.eml"_s,
          "From: Sender <sender@example.org>\nSubject: Invoice #Id##if Country = \"DE\"# (Rechnung)#endif#\n"
          "Content-Type: text/plain; charset=utf-8\n\n"
          "Dear #Name|customer#,\n#if Country = \"DE\"#Wir danken Ihnen.\n#else#Thank you.\n#endif#Bye\n");
    // Invoices exist for rows 1 and 2; row 3 has none, which is what the check has to find. The
    // size of 3,000 bytes is looked for again in the database at the end.
    write(u"invoices/1.pdf"_s, QByteArray(3000, 'a'));
    write(u"invoices/2.pdf"_s, "%PDF two");
    write(u"list.csv"_s,
          "Id,Name,EMail,Country,Boss\n1,Anna,anna@example.org,de,boss@example.org\n"
          "2,,bob@example.org,US,\n3,Cem,cem@example.org,TR,\n");
    // The file name is itself a template: #Id# is filled for each row, so row 1 attaches
    // invoices/1.pdf.
    const QStringList arguments{u"--message"_s, u"invoice.eml"_s,       u"--csv"_s,      u"list.csv"_s,
                                u"--attach"_s,  u"invoices/#Id#.pdf"_s, u"--cc-field"_s, u"Boss"_s};
    const Ran checked = run(arguments);
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_TRUE(checked.err.contains(u"1 of 3 rows name files that cannot be read"_s)) << text(checked.err);
    EXPECT_TRUE(checked.err.contains(u"cem@example.org: "_s + QDir::toNativeSeparators(path(u"invoices/3.pdf"_s))))
        << text(checked.err);
    EXPECT_TRUE(m_server.messages().isEmpty());

    const Ran ran = run(arguments + QStringList{u"--yes"_s});
    // Unlike a row without a valid address, this row is part of the run and remains unsent, so the
    // exit code is 1 even with --yes.
    EXPECT_EQ(ran.exitCode, 1) << text(ran.err);   // a row not sent
    // Keyed by the first recipient, the row's own address, because Anna's envelope also lists the
    // Cc and a joined key would hold both.
    QMap<QString, SmtpServer::Message> byFirst;
    for (const auto &message : m_server.messages())
        byFirst.insert(message.recipients.first(), message);
    ASSERT_EQ(byFirst.size(), 2);
    const auto anna = host::local::MimeMessage::parse(byFirst[u"anna@example.org"_s].data).value();
    // The Cc has to be in the envelope to be delivered and in the header to be seen; the envelope
    // is checked here, the header below.
    EXPECT_EQ(byFirst[u"anna@example.org"_s].recipients, (QStringList{u"anna@example.org"_s, u"boss@example.org"_s}));
    EXPECT_EQ(anna.subject(), u"Invoice 1 (Rechnung)"_s);
    EXPECT_EQ(anna.plainBody(), u"Dear Anna,\nWir danken Ihnen.\nBye\n"_s);
    EXPECT_EQ(anna.addresses(host::local::AddressField::Cc), QStringList{u"boss@example.org"_s});
    ASSERT_EQ(anna.attachments().size(), 1);
    EXPECT_EQ(anna.attachments()[0].fileName, u"1.pdf"_s);
    EXPECT_EQ(anna.attachments()[0].data, QByteArray(3000, 'a'));
    const auto bob = host::local::MimeMessage::parse(byFirst[u"bob@example.org"_s].data).value();
    // Bob's Boss field is empty, which means no Cc and not an empty address in the envelope.
    EXPECT_EQ(byFirst[u"bob@example.org"_s].recipients, QStringList{u"bob@example.org"_s});
    EXPECT_EQ(bob.subject(), u"Invoice 2"_s);
    EXPECT_EQ(bob.plainBody(), u"Dear customer,\nThank you.\nBye\n"_s);
    ASSERT_EQ(bob.attachments().size(), 1);
    EXPECT_EQ(bob.attachments()[0].data, QByteArray("%PDF two"));

    // Reads the rows themselves, which the run summaries do not show: who was in Cc, which files
    // went along and why a row was not sent.
    auto database = host::local::RunDatabase::openForReading(path(u"store"_s));
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    const QList<host::RunRow> rows = database.value()->rows(onlyRun().id, host::RowFilter::All, 0, 10);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].cc, QStringList{u"boss@example.org"_s});
    EXPECT_EQ(rows[0].files, QStringList{u"1.pdf"_s});
    EXPECT_EQ(rows[2].state, host::RowState::NotSent);
    EXPECT_TRUE(rows[2].reply.contains(u"3.pdf"_s)) << text(rows[2].reply);
    // The hand-over keeps each file's size and hash beside its name.
    QByteArray records;
    // Searches the raw bytes of the database. SQLite may still hold recent writes in the file with
    // the suffix "-wal", so both are read; the empty suffix is the database itself, and a file
    // that does not open is passed over.
    for (const QString &name : {u""_s, u"-wal"_s}) {
        QFile file(host::local::RunDatabase::path(path(u"store"_s)) + name);
        if (file.open(QIODevice::ReadOnly))
            records += file.readAll();
    }
    // The hash is looked for as hexadecimal text, so the check depends on the store keeping it in
    // that form.
    EXPECT_TRUE(records.contains(QCryptographicHash::hash(QByteArray(3000, 'a'), QCryptographicHash::Sha256).toHex()))
        << "no hash of the row's file in the store's database";
    EXPECT_TRUE(records.contains("\"size\":3000"));
}

// A Latin-1 message that names no charset: the check says it was read as Windows-1252, and with
// --yes every copy arrives with its subject and body as written, its charset named.
TEST_F(CorvaneSend, AMessageWithoutACharsetIsReadOneWayAndTheCheckSaysWhich)
{
    // The literals are split after \xdf because a hex escape takes in every hex digit that
    // follows: the "e" of the next word would otherwise become part of the number.
    write(u"latin1.eml"_s,
          "From: Sender <sender@example.org>\nSubject: Gr\xfc\xdf"
          "e an #Name#\nContent-Type: text/plain\n\n"
          "Sch\xf6ne Gr\xfc\xdf"
          "e aus #City#\n");
    writeList(2);
    const QStringList arguments{u"--message"_s, u"latin1.eml"_s, u"--csv"_s, u"list.csv"_s};
    // A guessed charset counts as a finding, so the run stops until the user agrees with --yes.
    const Ran checked = run(arguments);
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_TRUE(checked.err.contains(u"were all read as Windows-1252"_s)) << text(checked.err);
    EXPECT_TRUE(m_server.messages().isEmpty());

    const Ran ran = run(arguments + QStringList{u"--yes"_s});
    EXPECT_EQ(ran.exitCode, 0) << text(ran.err);
    const auto messages = m_server.messages();
    ASSERT_EQ(messages.size(), 2);
    for (const auto &message : messages) {
        const auto copy = host::local::MimeMessage::parse(message.data).value();
        // The parser reports a charset here when it had to assume one; an empty answer means that
        // the copy declares its own.
        EXPECT_EQ(copy.assumedCharset(), QString());   // the copy names its charset
        EXPECT_TRUE(copy.subject().startsWith(u"Grüße an Person "_s)) << copy.subject().toStdString();
        EXPECT_TRUE(copy.plainBody().startsWith(u"Schöne Grüße aus City "_s)) << copy.plainBody().toStdString();
    }
}

// A template with a mistake is refused with its place, even with --yes: nothing half-merged.
TEST_F(CorvaneSend, RefusesATemplateWithAMistakeWhateverTheOptions)
{
    write(u"broken.eml"_s,
          "From: Sender <sender@example.org>\nSubject: Hi\nContent-Type: text/plain\n\n"
          "Hello\n#if City = \"Berlin\"#Hallo\n");
    writeList(2);
    // These two options carry a run past the check's findings elsewhere in these tests; a broken
    // template must stop both.
    for (const QString &option : {u"--yes"_s, u"--dry-run"_s}) {
        QStringList arguments{u"--message"_s, u"broken.eml"_s, u"--csv"_s, u"list.csv"_s, option};
        // --dry-run takes a folder as its value, while --yes stands alone.
        if (option == u"--dry-run"_s)
            arguments.append(u"preview"_s);
        const Ran ran = run(arguments);
        EXPECT_EQ(ran.exitCode, 2) << text(ran.err);
        EXPECT_TRUE(ran.err.contains(u"line 2, column 1, #if City = \"Berlin\"#"_s)) << text(ran.err);
    }
    EXPECT_TRUE(m_server.messages().isEmpty());
    // The refusal comes before the dry run creates its folder.
    EXPECT_FALSE(QDir(path(u"preview"_s)).exists());
    const Ran wrong = run(
        {u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--attach-field"_s, u"Invoice"_s});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(u"no field \"Invoice\""_s)) << text(wrong.err);
}

// A server that announces a maximum message size of 2 MiB, that is 2,097,152 bytes.
class CorvaneSendSizeLimited : public CorvaneSend
{
    SmtpServer::Options serverOptions() const override { return {.size = 2 * 1024 * 1024}; }
};

// The server's SIZE is learnt by delivering, without Test the connection: the next mailing's
// check names the copies above it, and the account's own lower limit wins.
TEST_F(CorvaneSendSizeLimited, TheCheckKnowsTheSizeTheServerSaidWhenLastDeliveredTo)
{
    writeList(2);
    // The names match the cities writeList(2) gives, "City 1" and "City 2". Base64 turns 3 bytes
    // into 4 and adds line ends, so 2,560,000 bytes grow to about 3.3 MB and 1,024,000 to about
    // 1.3 MB: one copy above the server's limit and one below it.
    write(u"invoices/City 1.pdf"_s, QByteArray(2500 * 1024, 'a'));   // about 3.3 MB encoded
    write(u"invoices/City 2.pdf"_s, QByteArray(1000 * 1024, 'b'));   // about 1.3 MB
    // As a dry run this command can be repeated without delivering anything, so it does not teach
    // the program the server's limit.
    const QStringList withFiles{u"--message"_s, u"message.eml"_s,         u"--csv"_s,     u"list.csv"_s,
                                u"--attach"_s,  u"invoices/#City#.pdf"_s, u"--dry-run"_s, path(u"dry"_s)};
    // Nothing has been delivered yet, so no limit is known and the large copy passes without
    // remark.
    const Ran unknown = run(withFiles);
    EXPECT_EQ(unknown.exitCode, 0) << text(unknown.err);
    EXPECT_FALSE(unknown.err.contains(u"would be larger"_s)) << text(unknown.err);

    // A mailing without attachments is enough: the size is learnt from the connection, not from a
    // copy being turned away.
    const Ran first = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    ASSERT_EQ(first.exitCode, 0) << text(first.err);
    ASSERT_EQ(m_server.messages().size(), 2);

    const Ran learnt = run(withFiles);
    EXPECT_TRUE(learnt.err.contains(u"1 of 2 copies would be larger than the 2.0 MB"_s)) << text(learnt.err);
    EXPECT_TRUE(learnt.err.contains(u"p1@example.org (3.3 MB)"_s)) << text(learnt.err);

    host::local::IniSettingsStore store(path(u"config"_s));
    app::HostSettings settings = app::HostSettings::read(store);
    // 1 MiB lies below both copies, 3.3 and 1.3 MB, so the finding goes from 1 of 2 to 2 of 2,
    // although the server would take the smaller one.
    settings.messageSizeLimit = 1024 * 1024;
    ASSERT_TRUE(settings.write(store).ok());
    const Ran own = run(withFiles);
    EXPECT_TRUE(own.err.contains(u"2 of 2 copies would be larger than the 1.0 MB"_s)) << text(own.err);
}

// A server that turns down one of the addresses and accepts the others.
class CorvaneSendRefusing : public CorvaneSend
{
    SmtpServer::Options serverOptions() const override { return {.reject = {u"p2@example.org"_s}}; }
};

// One refusal does not hold up the rest: rows 1 and 3 are delivered, and the exit code 1 tells of
// the one that was not.
TEST_F(CorvaneSendRefusing, SaysSomeWereRefusedAndTheResultsNameThem)
{
    writeList(3);
    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    EXPECT_EQ(ran.exitCode, 1) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"refused: p2@example.org"_s)) << text(ran.err);
    const host::RunSummary run = onlyRun();
    EXPECT_EQ(run.counts.refused, 1);
    EXPECT_EQ(run.counts.delivered, 2);
}

// Slow delivery, so that the interrupts come while the run goes on.
class CorvaneSendInterrupted : public CorvaneSend, public testing::WithParamInterface<int>
{
    // A hundredth of a second adds up to about 15 seconds over 1,500 rows if they go one after
    // another, which leaves time to interrupt.
    SmtpServer::Options serverOptions() const override { return {.stallMailSeconds = 0.01}; }
};

// Ctrl-C once (stop after the copy in hand) or twice (stop waiting for the copies queued),
// then --continue: every row reaches the server exactly once.
TEST_P(CorvaneSendInterrupted, ContinueSendsEveryRowOnce)
{
    const int rows = 1500;
    writeList(rows);
    QProcess process;
    start(process, {u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    // The first progress line comes with the first copy queued.
    process.setReadChannel(QProcess::StandardError);
    QByteArray progress;
    // Collects the output across reads, because the word may arrive in two pieces. Waiting for
    // this line makes sure that the run has begun before the first signal is sent.
    while (!(progress += process.readAllStandardError()).contains("queued"))
        ASSERT_TRUE(process.waitForReadyRead(20000));
    for (int i = 0; i < GetParam(); ++i) {
        ::kill(process.processId(), SIGINT);
        // A second SIGINT sent while the first is still pending would be merged with it; the pause
        // lets the program take them as two.
        QThread::msleep(20);
    }
    ASSERT_TRUE(process.waitForFinished(60000));
    Ran stopped = finished(process);
    // What the loop above read is gone from the process's buffer, so it is put back in front for
    // the checks on the whole error output.
    stopped.err.prepend(QString::fromLocal8Bit(progress));
    EXPECT_EQ(stopped.exitCode, 3) << text(stopped.err);
    const host::RunSummary run = onlyRun();
    // Without unsent rows there would be nothing to continue, and the test would pass without
    // having tested the interrupt.
    ASSERT_GT(run.counts.notSent, 0) << "the run ended before the interrupt";
    EXPECT_TRUE(stopped.err.contains(u"--continue "_s + run.id)) << text(stopped.err);

    // The local variable named run hides the method, so the call has to name its class.
    const Ran continued = CorvaneSend::run({u"--continue"_s, run.id});
    ASSERT_EQ(continued.exitCode, 0) << text(continued.err);
    const QMap<QString, int> counts = received();
    // The number of addresses shows that no row is missing, the loop that none was sent twice; it
    // takes both to prove exactly once.
    EXPECT_EQ(counts.size(), rows);
    for (auto each = counts.cbegin(); each != counts.cend(); ++each)
        EXPECT_EQ(each.value(), 1) << text(each.key());
    EXPECT_EQ(onlyRun().counts.delivered, rows);
    EXPECT_EQ(CorvaneSend::run({u"--continue"_s, run.id}).exitCode, 0);   // nothing left
}

// The parameter is the number of interrupts, so the test runs once for each of the two ways to
// stop.
INSTANTIATE_TEST_SUITE_P(Interrupts, CorvaneSendInterrupted, testing::Values(1, 2));

}   // namespace
