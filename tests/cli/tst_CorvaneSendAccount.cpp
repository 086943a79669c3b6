// corvane-send's account side run as a program: how it takes the password, refuses a mailing
// without a sender, says what a pickup folder does, sets an account up and signs it in.
#include "HostSettings.h"
#include "OAuthServer.h"
#include "SmtpServer.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/ServerSizes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the real program as a child process. Each test has its own fixture object and so its own
// temporary folder, which holds the settings, the store and the input files. A test writes the
// settings first, then starts the program on the same paths, and afterwards checks the exit code,
// the two output streams and what the program left in the folder.
class CorvaneSendAccount : public testing::Test
{
protected:
    // The exit code starts at -1 and stays so for a crashed run, which keeps a crash apart from
    // the codes 0, 1 and 2 that the tests expect.
    struct Ran {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Gives each test the same mailing. The list has two recipients, which is where the expected
    // count of 2 messages or copies comes from in the tests below.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        write(u"message.eml"_s, "From: Sender <sender@example.org>\nSubject: Offer\n\nHello #Name#.\n");
        write(u"list.csv"_s, "Name,EMail\nAnn,ann@example.org\nBob,bob@example.org\n");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Saves to the "config" path that start() hands to the program, so this has to run before the
    // program does. A failed save fails the test here and not later as a puzzling program error.
    void writeSettings(const app::HostSettings &settings) const
    {
        host::local::IniSettingsStore store(path(u"config"_s));
        ASSERT_TRUE(settings.write(store).ok());
    }

    // Opens the file anew on each call, so a call after run() sees what the program itself wrote.
    app::HostSettings readSettings() const
    {
        return app::HostSettings::read(host::local::IniSettingsStore(path(u"config"_s)));
    }

    // A complete sender and store, but no SMTP user and no sign-in method. Tests add or clear
    // single fields before writeSettings(), so what a test changes is what it is about.
    app::HostSettings settingsFor(const QString &transport) const
    {
        app::HostSettings settings;
        settings.storeRoot = path(u"store"_s);
        settings.transport = transport;
        settings.identityName = u"Sender"_s;
        settings.identityAddress = u"sender@example.org"_s;
        return settings;
    }

    // No desktop and no browser named: a sign-in here is one over SSH unless a test names one.
    QProcessEnvironment environment() const
    {
        // A copy of the caller's environment, so PATH and the like stay while the removed names
        // cannot leak in from the shell that runs the tests. Removing them here leaves the test
        // process itself unchanged.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto *name : {"DISPLAY", "WAYLAND_DISPLAY", "CORVANE_BROWSER", "CORVANE_SMTP_PASSWORD"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // Returns without waiting, for tests that look at the program while it runs. The working
    // directory and environment must be set before the launch to take effect; the directory is
    // what lets tests pass bare names such as message.eml.
    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &env) const
    {
        process.setWorkingDirectory(m_dir.path());
        process.setProcessEnvironment(env);
        process.start(QString::fromUtf8(CORVANE_SEND),
                      QStringList{u"--store"_s, path(u"store"_s), u"--config"_s, path(u"config"_s)} + arguments);
    }

    // Feeds the whole input at once and then closes the channel, so a prompt beyond the given
    // answers meets end of input instead of waiting for the time limit. An empty `env` stands for
    // environment(), so a test that needs one more variable starts from environment() and adds to
    // it.
    Ran run(const QStringList &arguments, const QByteArray &input = {}, QProcessEnvironment env = {}) const
    {
        QProcess process;
        start(process, arguments, env.isEmpty() ? environment() : env);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return finished(process);
    }

    // Call it once, after the process has ended: reading the two streams also empties them.
    static Ran finished(QProcess &process)
    {
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // The files under the test's folder (settings, store, logs) that hold `secret`.
    QStringList filesHolding(const QString &secret) const
    {
        // Returns the names rather than a yes or no, so a failed comparison with an empty list
        // prints the files concerned. Hidden files are asked for explicitly because the iterator
        // leaves them out otherwise.
        QStringList holding;
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8()))
                holding.append(file.fileName());
        }
        return holding;
    }

    // Deletes the folder with all its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Makes output readable in failure messages, as googletest prints a std::string as text.
std::string text(const QString &value)
{
    return value.toStdString();
}

}   // namespace

TEST_F(CorvaneSendAccount, ThePasswordFromTheEnvironmentIsGoneFromProcEnvironDuringTheRun)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({.stallMailSeconds = 1.5, .authUser = u"sender"_s, .authPassword = u"pw-4a7e1c"_s}));
    app::HostSettings settings = settingsFor(server.url());
    settings.smtpUser = u"sender"_s;
    writeSettings(settings);

    QProcessEnvironment env = environment();
    env.insert(u"CORVANE_SMTP_PASSWORD"_s, u"pw-4a7e1c"_s);
    QProcess process;
    // Uses start() and not run(), because the check has to happen while the program is alive. The
    // stalled answer of 1.5 seconds gives the time for it.
    start(process, {u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s}, env);
    // While the server holds its answer to MAIL FROM, the program is signed in and running.
    while (server.connectionCount() == 0 && process.state() != QProcess::NotRunning)
        process.waitForFinished(50);
    // The process id is valid only while the child runs; had it ended early, the id would be 0 and
    // the open below would fail the test. This file shows the memory the process was started with,
    // so merely unsetting the variable would leave the password visible here.
    QFile environ(u"/proc/%1/environ"_s.arg(process.processId()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray shown = environ.readAll();
    EXPECT_FALSE(shown.contains("pw-4a7e1c"));
    EXPECT_TRUE(shown.contains("PATH="));   // the rest of the environment is untouched
    ASSERT_TRUE(process.waitForFinished(60000));
    const Ran ran = finished(process);
    // The mailing must still go through after the password has been taken out of the environment.
    EXPECT_EQ(ran.exitCode, 0) << text(ran.err);
    EXPECT_EQ(server.messages().size(), 2);
}

TEST_F(CorvaneSendAccount, ReadsThePasswordFromAFileDescriptor)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({.authUser = u"sender"_s, .authPassword = u"fd secret"_s}));
    app::HostSettings settings = settingsFor(server.url());
    settings.smtpUser = u"sender"_s;
    writeSettings(settings);
    // The server accepts "fd secret" alone, so the run succeeds only if the program stops at the
    // first line end and keeps the space within the line.
    write(u"secret.txt"_s, "fd secret\nnot this line\n");

    QProcess shell;
    shell.setWorkingDirectory(m_dir.path());
    shell.setProcessEnvironment(environment());
    // The shell is needed to open descriptor 3 on the file. With `exec` the program takes the
    // shell's place, so the exit code and output read afterwards are its own; `$0` is the program
    // path given after the script.
    shell.start(u"/bin/sh"_s,
                {u"-c"_s,
                 u"exec \"$0\" --store store --config config --message message.eml --csv list.csv "
                 "--password-fd 3 3<secret.txt"_s,
                 QString::fromUtf8(CORVANE_SEND)});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const Ran ran = finished(shell);
    EXPECT_EQ(ran.exitCode, 0) << text(ran.err);
    EXPECT_EQ(server.messages().size(), 2);

    // Nothing here opens descriptor 9 for the program, so it has to stop with code 2 and name the
    // number it was given.
    const Ran closed = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s, u"--password-fd"_s, u"9"_s});
    EXPECT_EQ(closed.exitCode, 2);
    EXPECT_TRUE(closed.err.contains(u"--password-fd 9 cannot be read"_s)) << text(closed.err);
}

TEST_F(CorvaneSendAccount, RefusesAMailingWithoutASenderAddressAndSaysHowToSetOne)
{
    SmtpServer server;
    ASSERT_TRUE(server.start());
    app::HostSettings settings = settingsFor(server.url());
    settings.identityAddress.clear();
    writeSettings(settings);

    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    EXPECT_EQ(ran.exitCode, 2);
    EXPECT_TRUE(ran.err.contains(u"No sender address is set"_s)) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"--setup"_s));
    EXPECT_TRUE(ran.err.contains(u"IdentityAddress"_s));
    // The refusal comes before any connection is made, not after the server has been contacted.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(CorvaneSendAccount, APickupFolderIsNotCalledDelivery)
{
    writeSettings(settingsFor(u"pickup:"_s + path(u"pickup"_s)));
    const Ran ran = run({u"--message"_s, u"message.eml"_s, u"--csv"_s, u"list.csv"_s});
    ASSERT_EQ(ran.exitCode, 0) << text(ran.err);
    const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
    // At least two lines, so that the first and the last checked below are different ones: the
    // notice before the run and the summary after it.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().contains(u"pickup folder"_s)) << text(ran.out);
    EXPECT_TRUE(lines.first().contains(u"nothing leaves this machine"_s));
    EXPECT_TRUE(lines.last().contains(u"2 of 2 copies written to the pickup folder"_s)) << text(ran.out);
    EXPECT_TRUE(lines.last().contains(u"nothing left this machine"_s));
    EXPECT_FALSE(ran.out.contains(u"delivered"_s, Qt::CaseInsensitive));
    // Two recipients make two .eml files, which backs the printed "2 of 2" with what is on disk.
    EXPECT_EQ(QDir(path(u"pickup"_s)).entryList({u"*.eml"_s}, QDir::Files).size(), 2);
}

TEST_F(CorvaneSendAccount, SetupTakesTheServerTheUserTypesAndWritesTheSettings)
{
    SmtpServer server;
    ASSERT_TRUE(server.start());
    // Starts with no transport and no address, but with the name "Sender", so the checks below
    // also show that the typed name replaces a stored one.
    app::HostSettings settings = settingsFor({});
    settings.identityAddress.clear();
    writeSettings(settings);
    // A Gmail address: the table proposes Google's server, which the user declines for the
    // test server, signing in with a password the keyring may not take here.
    const Ran ran = run({u"--setup"_s},
                        "ann@gmail.com\nn\n127.0.0.1:" + QByteArray::number(server.port())
                            + "\npassword\nAnn Example\npw-setup-77\n");
    EXPECT_EQ(ran.exitCode, 0) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"smtps://smtp.gmail.com:465"_s)) << text(ran.err);
    const app::HostSettings written = readSettings();
    EXPECT_EQ(written.transport, u"smtp://127.0.0.1:%1"_s.arg(server.port()));
    EXPECT_EQ(written.identityAddress, u"ann@gmail.com"_s);
    EXPECT_EQ(written.identityName, u"Ann Example"_s);
    EXPECT_EQ(written.smtpUser, u"ann@gmail.com"_s);
    EXPECT_TRUE(written.signIn.isEmpty());
    EXPECT_EQ(filesHolding(u"pw-setup-77"_s), QStringList());   // the keyring's, or nobody's

    // The first answer is already refused, so one line of input is enough.
    const Ran refused = run({u"--setup"_s}, "not an address\n");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(u"is not an e-mail address"_s));
}

TEST_F(CorvaneSendAccount, SignsInThroughTheBrowserAndKeepsTheTokensInNoFile)
{
    OAuthServer oauth;
    ASSERT_TRUE(oauth.start());
    // Signing in talks to the provider's URLs below, so the transport needs no server behind it.
    app::HostSettings settings = settingsFor(u"smtp://127.0.0.1:1"_s);
    settings.signIn = u"Other"_s;
    settings.oauthClientId = OAuthServer::clientId();
    settings.oauthAuthorizationUrl = oauth.url(u"/authorize"_s);
    settings.oauthTokenUrl = oauth.url(u"/token"_s);
    settings.oauthScopes = u"smtp offline_access"_s;
    writeSettings(settings);

    QProcessEnvironment env = environment();
    // Naming a browser selects the browser way although no display is set; the device code test
    // leaves it out.
    env.insert(u"CORVANE_BROWSER"_s, testBrowserCommand());
    const Ran ran = run({u"--sign-in"_s}, {}, env);
    // Signed in at the provider either way; kept only where a keyring service runs.
    EXPECT_EQ(oauth.grants(), QStringList{u"authorization_code"_s}) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"ann@example.org"_s)) << text(ran.err);
    if (ran.exitCode == 0) {
        EXPECT_TRUE(ran.err.contains(u"kept in the desktop keyring"_s));
        EXPECT_EQ(readSettings().smtpUser, u"ann@example.org"_s);
        // Signing out is tried only where the sign-in was kept.
        EXPECT_EQ(run({u"--sign-out"_s}).exitCode, 0);
    } else {
        EXPECT_TRUE(ran.err.contains(u"the desktop keyring did not take the sign-in"_s)) << text(ran.err);
        // A sign-in that could not be kept must not leave a user name in the settings.
        EXPECT_TRUE(readSettings().smtpUser.isEmpty());
    }
    const QStringList tokens = oauth.issuedTokens();
    // Stops here on any other count, since an empty list would let the loop below pass without
    // checking anything.
    ASSERT_EQ(tokens.size(), 2);
    for (const QString &token : tokens) {
        EXPECT_EQ(filesHolding(token), QStringList()) << text(token);
        EXPECT_FALSE(ran.out.contains(token) || ran.err.contains(token));
    }
}

TEST_F(CorvaneSendAccount, SignsInWithACodeOnAnotherDeviceWhereNoBrowserRuns)
{
    OAuthServer oauth;
    // The first poll is answered with "authorization_pending" and the second succeeds, hence the
    // two device code grants expected below. The interval of 1 keeps the wait between them short.
    ASSERT_TRUE(oauth.start({.deviceScript = {u"authorization_pending"_s}, .deviceInterval = 1}));
    app::HostSettings settings = settingsFor(u"smtp://127.0.0.1:1"_s);
    settings.signIn = u"Other"_s;
    settings.oauthClientId = OAuthServer::clientId();
    settings.oauthAuthorizationUrl = oauth.url(u"/authorize"_s);
    settings.oauthTokenUrl = oauth.url(u"/token"_s);
    settings.oauthDeviceUrl = oauth.url(u"/devicecode"_s);
    settings.oauthScopes = u"smtp offline_access"_s;
    writeSettings(settings);

    // The exit code is not checked, since it depends on whether a keyring takes the tokens, as in
    // the browser test.
    const Ran ran = run({u"--sign-in"_s});
    EXPECT_TRUE(ran.err.contains(u"enter the code WDJB-MJHT"_s)) << text(ran.err);
    EXPECT_EQ(oauth.grants(),
              (QStringList{u"urn:ietf:params:oauth:grant-type:device_code"_s,
                           u"urn:ietf:params:oauth:grant-type:device_code"_s}));
    EXPECT_TRUE(ran.err.contains(u"ann@example.org"_s)) << text(ran.err);
}

TEST_F(CorvaneSendAccount, SignInWithoutAClientIdSaysWhereToSetIt)
{
    app::HostSettings settings = settingsFor(u"smtp://127.0.0.1:1"_s);
    settings.signIn = u"Microsoft"_s;
    writeSettings(settings);
    const Ran ran = run({u"--sign-in"_s});
    EXPECT_EQ(ran.exitCode, 2);
    EXPECT_TRUE(ran.err.contains(u"OAuthClientId"_s)) << text(ran.err);
}

TEST_F(CorvaneSendAccount, ChecksTheAccountWithoutSending)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({.authUser = u"sender"_s, .authPassword = u"pw-check"_s}));
    app::HostSettings settings = settingsFor(server.url());
    settings.smtpUser = u"sender"_s;
    writeSettings(settings);
    QProcessEnvironment env = environment();
    env.insert(u"CORVANE_SMTP_PASSWORD"_s, u"pw-check"_s);

    const Ran ran = run({u"--check-account"_s}, {}, env);
    EXPECT_EQ(ran.exitCode, 0) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"Sign-in methods: LOGIN PLAIN"_s)) << text(ran.err);
    EXPECT_TRUE(ran.err.contains(u"PIPELINING: yes"_s));
    EXPECT_TRUE(ran.err.contains(u"Signed in as sender."_s));
    EXPECT_TRUE(ran.err.contains(u"Nothing was sent."_s));
    EXPECT_TRUE(server.messages().isEmpty());
    // The server's SIZE is kept for the check before the next mailing, in a store not opened yet.
    const qint64 size =
        host::local::ServerSizes(host::local::ServerSizes::pathIn(path(u"store"_s))).limit(server.url());
    EXPECT_GT(size, 0);
    // The division drops the remainder: a limit of 1000000 bytes would have to be shown as 976 KB.
    EXPECT_TRUE(ran.err.contains(u"Largest message: %1 KB"_s.arg(size / 1024))) << text(ran.err);

    // Replaces the right password in the same environment. A refusal by the server gives code 1,
    // while the requests turned down above for bad or lacking input give 2.
    env.insert(u"CORVANE_SMTP_PASSWORD"_s, u"wrong"_s);
    const Ran refused = run({u"--check-account"_s}, {}, env);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"Failed: "_s)) << text(refused.err);
}
