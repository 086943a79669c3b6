// corvane-send: one mailing from the command line (see corvane-send --help), on the host's
// store, settings and delivery.

#include "AccountCommands.h"
#include "HostSettings.h"
#include "Keyring.h"
#include "SignInSession.h"
#include "cli/SendProgram.h"
#include "host/Error.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/ServerSizes.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <termios.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

// A count rather than a flag, so that readers can tell a second Ctrl+C from the first. The signal
// handler is its only writer.
std::atomic<int> interrupts = 0;

// Runs in signal context, where locks, allocation and Qt calls are not allowed; keep it to the
// atomic increment.
extern "C" void interrupted(int)
{
    interrupts.fetch_add(1);
}

// The add-in's language setting, as the dialog loads it.
mm::Result<> loadLanguage(const host::SettingsStore &settings)
{
    language::setProgramFolder(QCoreApplication::applicationDirPath());
    const QString name = settings.GetSetting(u"Corvane Mass Mailer"_s, u"Settings"_s, u"Language"_s, u"ENGLISH"_s);
    // The loader reports failure by throwing. It is turned into a result here, so main can print
    // it and end with an exit code like its other errors.
    try {
        language::LoadLanguageFile(name);
    } catch (const mm::Error &error) {
        return mm::ResultError{u"The language \"%1\" cannot be loaded: %2"_s.arg(name, error.description())};
    }
    return {};
}

// The password handed in CORVANE_SMTP_PASSWORD, taken out of the environment before anything
// else runs: the variable is removed, so no helper program inherits it, and its text is
// overwritten in the block the program started with, which the kernel shows to the user's other
// processes as /proc/<pid>/environ for the whole run.
std::optional<QByteArray> takeEnvironmentPassword()
{
    // The "=" is part of the prefix, so a longer variable name that merely starts the same does
    // not match. sizeof counts the closing NUL, hence the - 1 below.
    static constexpr char prefix[] = "CORVANE_SMTP_PASSWORD=";
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix, sizeof prefix - 1) != 0)
            continue;
        char *value = *entry + sizeof prefix - 1;
        // This copies the text, so it has to come before the overwriting. A variable that is set
        // but empty gives an empty password, not nullopt, and smtpPassword() then uses it without
        // asking the keyring.
        QByteArray password(value);
        // Only the value is cleared; the name and "=" stay, so unsetenv still finds the entry.
        // explicit_bzero is used because a compiler may drop a plain memset of memory that is not
        // read again.
        explicit_bzero(value, std::strlen(value));
        unsetenv("CORVANE_SMTP_PASSWORD");
        // Leaves the loop at once, because unsetenv shifts the array being walked.
        return password;
    }
    return std::nullopt;
}

// The first line a script writes to file descriptor `fd` (a pipe, or a file opened with 3<file).
mm::Result<QString> readPasswordFd(int fd)
{
    QByteArray password;
    char byte = 0;
    ssize_t got = 0;
    // One byte at a time, so nothing after the newline is taken from the descriptor. End of input
    // also ends the password, so a last line without a newline works.
    while ((got = read(fd, &byte, 1)) == 1 && byte != '\n')
        password.append(byte);
    // Saved before close(), which may change errno.
    const int error = got < 0 ? errno : 0;
    // Closed on success and on failure alike, so a descriptor serves for one password only.
    close(fd);
    if (error != 0)
        return mm::ResultError{
            u"--password-fd %1 cannot be read: %2"_s.arg(fd).arg(QString::fromLocal8Bit(std::strerror(error)))};
    // A line ending in CR LF leaves a CR once the newline is cut: "abc\r\n" gives "abc".
    if (password.endsWith('\r'))
        password.chop(1);
    // The bytes are read as UTF-8 whatever the locale, unlike the environment variable, which
    // smtpPassword() reads in the locale's encoding.
    const QString text = QString::fromUtf8(password);
    explicit_bzero(password.data(), size_t(password.size()));
    return text;
}

// The SMTP password for the host's account: --password-fd, else CORVANE_SMTP_PASSWORD, else
// the desktop keyring.
mm::Result<QString> smtpPassword(const app::HostSettings &settings, const cli::SendOptions &options,
                                 const std::optional<QByteArray> &environmentPassword)
{
    // A negative number means the option was not given. When it was, a read error is returned as
    // it is, and the other two sources are not tried.
    if (options.passwordFd >= 0)
        return readPasswordFd(options.passwordFd);
    if (environmentPassword)
        return QString::fromLocal8Bit(*environmentPassword);
    const QString account = app::smtpAccount(settings);
    if (auto stored = app::readKeyringPassword(account))
        return *stored;
    return mm::ResultError{u"The SMTP account %1 needs a password: pass it with --password-fd N, set the "
                           "environment variable CORVANE_SMTP_PASSWORD, or store it in the desktop keyring "
                           "(corvane-send --setup, or the host's Tools > Settings)."_s.arg(account)};
}

// The IMAP inbox's way in: the SMTP account's sign-in when it is the same user, else the
// password from --password-fd or the desktop keyring.
mm::Result<> inboxSignIn(const app::HostSettings &settings, const cli::SendOptions &options, app::SignInSession &signIn,
                         const host::local::Clock &clock, host::local::InboxSettings &inbox)
{
    // Other kinds of inbox need no sign-in, and their settings are left as they are.
    if (inbox.kind != host::local::InboxSettings::Kind::Imap)
        return {};
    if (app::inboxSignsIn(settings)) {
        const auto tokens = signIn.tokens(settings, clock, u"with corvane-send --sign-in"_s);
        if (!tokens)
            return mm::ResultError{u"The account %1 signs in with %2 and is not signed in here: run corvane-send "
                                   "--sign-in."_s.arg(settings.smtpUser, app::signInProvider(settings)->name())};
        // One access token is fetched now and stored as text in the inbox settings, so a refused
        // renewal shows here, before any mail is read.
        const host::signin::AccessToken token = tokens->current();
        if (token.status != host::signin::AccessToken::Status::Ok)
            return mm::ResultError{token.message};
        inbox.imap.accessToken = token.token;
        return {};
    }
    // CORVANE_SMTP_PASSWORD is not considered here, since it belongs to the SMTP account.
    if (options.passwordFd >= 0) {
        const auto password = readPasswordFd(options.passwordFd);
        if (!password)
            return mm::ResultError{password.error()};
        inbox.imap.password = password.value();
        return {};
    }
    const QString account = app::imapAccount(settings);
    if (auto stored = app::readKeyringPassword(account)) {
        inbox.imap.password = *stored;
        return {};
    }
    return mm::ResultError{u"The inbox's IMAP account %1 needs a password: pass it with --password-fd N, or store it "
                           "in the desktop keyring (the host's Tools > Settings)."_s.arg(account)};
}

// Questions on the error output, answers from the standard input.
app::Terminal standardTerminal(const std::atomic<int> &interrupts)
{
    // End of input, a read error and an empty line all give an empty string, so callers cannot
    // tell them apart by the answer alone.
    const auto readLine = [] {
        char line[4096];
        return std::fgets(line, sizeof line, stdin) ? QString::fromLocal8Bit(line).trimmed() : QString();
    };
    app::Terminal terminal;
    // Everything goes to the error output, so the standard output holds no prompts when it is
    // redirected.
    terminal.say = [](const QString &text) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    terminal.ask = [readLine](const QString &question) {
        std::fputs(question.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        return readLine();
    };
    terminal.askSecret = [readLine](const QString &question) {
        std::fputs(question.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        termios saved{};
        // Fails when the standard input is a pipe or a file; the answer is then read without
        // touching any terminal settings.
        const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (terminal) {
            termios silent = saved;
            silent.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also throws away what was typed before the question, so stray keys do not
            // become part of the secret.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        }
        const QString answer = readLine();
        if (terminal) {
            // The saved settings come back even when the read gave nothing; otherwise the user's
            // shell would be left without echo. The Enter key was not echoed either, so the line
            // break is written by hand.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputc('\n', stderr);
        }
        return answer;
    };
    // The terminal keeps a pointer, so the counter must outlive it; the one main passes lasts as
    // long as the program.
    terminal.interrupts = &interrupts;
    return terminal;
}

}   // namespace

int main(int argc, char *argv[])
{
    const std::optional<QByteArray> environmentPassword = takeEnvironmentPassword();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"corvane-send"_s);
    cli::Console console(stdout, stderr, isatty(fileno(stderr)) != 0);
    const auto options = cli::parseSendOptions(QCoreApplication::arguments().mid(1));
    if (!options) {
        console.error(u"corvane-send: %1\nTry corvane-send --help."_s.arg(options.error()));
        return cli::UsageError;
    }
    if (options->help) {
        std::fputs(cli::sendHelpText().toLocal8Bit().constData(), stdout);
        return cli::AllSent;
    }

    host::local::IniSettingsStore settingsStore(
        options->configRoot.isEmpty() ? host::local::IniSettingsStore::defaultConfigRoot() : options->configRoot);
    app::HostSettings host = app::HostSettings::read(settingsStore);
    if (!options->storeRoot.isEmpty()) {
        // The default pickup folder belongs to the store: another store's copies go to its own.
        if (host.transport == app::HostSettings::defaultTransport(host.storeRoot))
            host.transport = app::HostSettings::defaultTransport(options->storeRoot);
        // Replaced last, because the comparison above needs the root the settings were read with.
        // With root A and A's default transport, a store option of B gives B's default; a
        // transport that differs from A's default stays.
        host.storeRoot = options->storeRoot;
    }
    if (auto loaded = loadLanguage(settingsStore); !loaded) {
        console.error(loaded.error());
        return cli::UsageError;
    }

    // The flags stay zero, so SA_RESTART is not set: Ctrl+C breaks off a blocking read, a question
    // in the terminal returns empty, and the counter tells why.
    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    // Checking the account is left out because it needs the transport and credentials put together
    // further down.
    if (options->accountCommand() && !options->checkAccount) {
        app::Terminal terminal = standardTerminal(interrupts);
        if (options->setup)
            return app::setupCommand(host, settingsStore, settingsStore.filePath(app::hostAppName), terminal);
        if (options->signIn)
            return app::signInCommand(host, settingsStore, terminal);
        // Reached by whatever account command is left, so a new one needs its own test above this
        // line.
        return app::signOutCommand(host, terminal);
    }

    cli::SessionSettings session;
    session.storeRoot = host.storeRoot;
    session.syncToDisk = host.syncToDisk;
    session.transport = app::transportSettings(host);
    session.connections = host.connections;
    session.throttle = host.throttle;
    // The account's own limit, or lower what its server said when last connected to.
    const auto serverSizes = std::make_shared<host::local::ServerSizes>(
        host::local::ServerSizes::pathIn(host.storeRoot));
    session.messageSizeLimit = host::local::lowerLimit(host.messageSizeLimit, serverSizes->limit(host.transport));
    session.identity = {host.identityName, host.identityAddress};
    const bool checks = options->checkAccount;
    session.softBounceLimit = host.softBouncesToSuppress;
    // True only when mail may go out. Listing, results, dry runs, deleting, reading replies and
    // the suppression list need neither a sender address nor the SMTP credentials, so they work
    // without them. Runs in doubt count as sending only with the action "send".
    const bool sends = !checks && !options->listRuns && options->resultsRun.isEmpty() && options->dryRun.isEmpty()
        && options->deleteRun.isEmpty() && (!options->inDoubt || options->inDoubtAction == u"send"_s)
        && !options->readReplies && !options->suppressed;
    if (sends && !host.identityChosen) {
        console.error(u"No sender address is set, so nothing was sent. Set one with corvane-send --setup, in the "
                      "host's Tools > Settings, or as IdentityAddress in section [Host] of %1."_s.arg(
                          settingsStore.filePath(app::hostAppName)));
        return cli::UsageError;
    }
    // Static, because the access tokens refer to the clock and the session holding them is
    // declared earlier, so it is destroyed after main's later locals.
    static const host::local::SystemClock clock;
    app::SignInSession signIn;
    const bool signsIn = sends || checks;
    // An account without a user name skips both branches and connects without credentials. With a
    // provider set, a missing sign-in ends the program; it does not fall back to a password.
    if (signsIn && !host.smtpUser.isEmpty() && app::signInProvider(host)) {
        session.transport.accessTokens = signIn.tokens(host, clock, u"with corvane-send --sign-in"_s);
        if (!session.transport.accessTokens) {
            console.error(u"The account %1 signs in with %2 and is not signed in here: run corvane-send --sign-in "
                          "(the sign-in is kept in the desktop keyring)."_s.arg(host.smtpUser,
                                                                                app::signInProvider(host)->name()));
            return cli::UsageError;
        }
    } else if (signsIn && !host.smtpUser.isEmpty()) {
        const auto password = smtpPassword(host, *options, environmentPassword);
        if (!password) {
            console.error(password.error());
            return cli::UsageError;
        }
        // The transport takes a function, so the password is captured by value and each call
        // returns a copy.
        session.transport.password = [secret = password.value()] { return secret; };
    }
    if (options->readReplies) {
        session.inbox = app::inboxSettings(host);
        // Works on session.inbox itself, adding the token or password to the settings just copied
        // from the host.
        if (auto signedIn = inboxSignIn(host, *options, signIn, clock, session.inbox); !signedIn) {
            console.error(signedIn.error());
            return cli::UsageError;
        }
    }
    if (checks) {
        session.transport.serverSizes = serverSizes;   // the test connection's EHLO is kept as delivery's is
        app::Terminal terminal = standardTerminal(interrupts);
        return app::checkAccountCommand(session.transport, terminal);
    }
    // The value returned becomes the exit code. The counter goes along by reference, so a Ctrl+C
    // during the run is seen there.
    return cli::runSend(*options, session, console, interrupts);
}
