/*
 * Runs the command-line account commands: sign-in, sign-out, first set-up and a connection test,
 * each talking through a Terminal and returning an exit status. setupCommand writes the settings
 * first, then hands over to signInCommand when the account has an OAuth provider, or takes a
 * password itself. signInCommand picks the device grant or the browser flow, and both give it a
 * SignInResult. The keyring entry is looked up from the settings, so the user name has to be
 * settled before a token is stored, and the settings are written only after the keyring took it.
 */
#include "AccountCommands.h"

#include "Keyring.h"
#include "host/local/Clock.h"
#include "host/signin/AccountSetup.h"
#include "host/signin/DeviceSignIn.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;
using host::signin::SignInResult;

namespace app {
namespace {

// The exit statuses, as corvane-send's others.
constexpr int done = 0;
// Something that was tried did not work: the sign-in, the keyring, writing the settings or the
// server check.
constexpr int failed = 1;
// The command could not begin with what it was given, such as no provider, a malformed address or
// a transport that is not SMTP.
constexpr int usage = 2;
// The user cancelled the sign-in; a script can tell this from a failure.
constexpr int stopped = 3;

// A null counter counts as no interrupt. The counter is only read here, not reset, so a Ctrl-C
// that was counted is still seen by the next check.
bool interrupted(const Terminal &terminal)
{
    return terminal.interrupts && terminal.interrupts->load() > 0;
}

// Signs in by a code the user enters on any device. begin() has to come first, because it supplies
// both the address and code to show and the argument for poll().
SignInResult deviceSignIn(const host::signin::OAuthProvider &provider, Terminal &terminal)
{
    const host::local::SystemClock clock;
    // The wait handed to DeviceSignIn. It sleeps in slices of 100 ms so that Ctrl-C is noticed
    // within about a tenth of a second: a wait of 5 seconds looks at the counter about 50 times.
    // False means the wait was broken off, true that the time has passed.
    host::signin::DeviceSignIn signIn(provider, clock, [&terminal](int seconds) {
        // Widened before the multiplication, since a plain int would overflow above 2,147,483
        // seconds.
        const QDeadlineTimer until(qint64{seconds} * 1000);
        while (!until.hasExpired()) {
            if (interrupted(terminal))
                return false;
            QThread::msleep(100);
        }
        return true;
    });
    // A failure here becomes an ordinary Failed result with the error as its message, so
    // signInCommand reports it like any other.
    const auto code = signIn.begin();
    if (!code)
        return {SignInResult::Outcome::Failed, {}, code.error()};
    terminal.say(u"To sign in, open %1 in a browser on any device and enter the code %2"_s.arg(
        code->verificationUri.toString(), code->userCode));
    terminal.say(u"Waiting for the sign-in (Ctrl-C cancels)..."_s);
    return signIn.poll(*code);
}

// Turns the signal-driven BrowserSignIn into a blocking call by running a local event loop until
// finished arrives. The result comes from the loopback redirect, from an address pasted on
// standard input, or from a cancel.
SignInResult browserSignIn(const host::signin::OAuthProvider &provider, const QString &loginHint, Terminal &terminal)
{
    host::signin::BrowserSignIn signIn(provider, localBrowser());
    SignInResult result;
    QEventLoop loop;
    // Connected before start(), because the sign-in can already finish inside that call and its
    // result would be lost.
    QObject::connect(&signIn, &host::signin::BrowserSignIn::finished, &loop, [&](const SignInResult &finished) {
        result = finished;
        loop.quit();
    });
    const bool opened = signIn.start(loginHint);
    // A message that is already there means the sign-in ended within start(). The loop must then
    // be skipped: a quit() before exec() has no effect, so exec() would wait for a signal that has
    // already gone by.
    if (result.message.isEmpty()) {
        // Without an opened browser the same address is shown for use elsewhere, and the wait
        // below is the same in both cases.
        terminal.say(opened ? u"The browser shows %1's sign-in. If it does not, open this address:\n%2"_s.arg(
                         provider.name(), signIn.authorizationUrl().toString(QUrl::FullyEncoded))
                            : u"Open this address in a browser on any machine and sign in:\n%1"_s.arg(
                                signIn.authorizationUrl().toString(QUrl::FullyEncoded)));
        terminal.say(u"If that browser runs on another machine, it ends on an address beginning with %1 that it "
                     "cannot open: paste that whole address here and press Enter."_s.arg(signIn.redirectUri()));
        // A pasted address, read whenever a line comes in, while the loopback keeps listening.
        QSocketNotifier pasted(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&pasted, &QSocketNotifier::activated, &loop, [&] {
            char line[8192];
            // At the end of input the descriptor stays readable, so the notifier would fire
            // without pause. Switching it off leaves the loopback and Ctrl-C as the ways to
            // finish.
            if (!std::fgets(line, sizeof line, stdin)) {
                pasted.setEnabled(false);
                return;
            }
            // Trimming removes the line end that fgets keeps; a bare Enter is ignored rather than
            // taken as an empty address.
            if (const QString text = QString::fromLocal8Bit(line).trimmed(); !text.isEmpty())
                signIn.acceptRedirect(QUrl(text));
        });
        QTimer watch;   // Ctrl-C cancels
        // The interrupt counter raises no event that would wake the loop, so it is polled every
        // 200 ms. Only the finished handler quits this loop, so cancel() has to lead to that
        // signal.
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (interrupted(terminal))
                signIn.cancel();
        });
        watch.start(200);
        loop.exec();
    }
    return result;
}

}   // namespace

// An empty opener means that no browser can be started here; signInCommand uses this to choose the
// flow. A configured command wins and is taken without looking for a desktop.
host::signin::BrowserSignIn::Opener localBrowser()
{
    if (const QString command = host::signin::browserCommandSetting(); !command.isEmpty())
        return host::signin::commandOpener(command);
    // Only the presence of the variables counts, so one that is set but empty still passes as a
    // desktop.
    const bool desktop = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const QString xdgOpen = QStandardPaths::findExecutable(u"xdg-open"_s);
    // Both are needed, as xdg-open may well be installed on a machine reached without a display.
    if (!desktop || xdgOpen.isEmpty())
        return {};
    return host::signin::commandOpener(xdgOpen);
}

// Checks the provider before anything is started, signs in, fills gaps in the settings, stores the
// token and writes the settings last. When a late step fails, the caller's settings object may
// already hold the new address although the file does not.
int signInCommand(HostSettings &settings, host::SettingsStore &store, Terminal &terminal)
{
    const auto provider = signInProvider(settings);
    if (!provider) {
        terminal.say(u"The account signs in with a password: set SignIn to Microsoft, Google or Other first "
                     "(corvane-send --setup, or the host's Tools > Settings)."_s);
        return usage;
    }
    // An empty text means the provider has all it needs; otherwise the text itself is what the
    // user is told.
    if (const QString missing = provider->missing(); !missing.isEmpty()) {
        terminal.say(missing);
        return usage;
    }
    // The device grant is used only when there is no browser and the provider has a device
    // address. With no browser and no device address, browserSignIn still works, by showing the
    // address and taking the pasted one.
    const bool browser = localBrowser() != nullptr;
    const SignInResult result = !browser && !provider->deviceUrl.isEmpty()
        ? deviceSignIn(*provider, terminal)
        : browserSignIn(*provider, settings.smtpUser, terminal);
    if (result.outcome != SignInResult::Outcome::SignedIn) {
        terminal.say(result.message);
        return result.outcome == SignInResult::Outcome::Cancelled ? stopped : failed;
    }

    const QString account = result.tokens.account;
    // A user name set earlier stands, even if another account signed in. This has to precede
    // refreshTokenAccount below, which works from these settings.
    if (settings.smtpUser.isEmpty())
        settings.smtpUser = account;
    // Still empty when neither the settings nor the provider named the account. The token is not
    // stored then.
    if (settings.smtpUser.isEmpty()) {
        terminal.say(u"%1 did not say who signed in: set SmtpUser to the account's address and sign in again."_s.arg(
            provider->name()));
        return failed;
    }
    // The sender address is taken over only once: identityChosen keeps a later sign-in from
    // replacing it.
    if (!settings.identityChosen && !account.isEmpty()) {
        settings.identityAddress = account;
        settings.identityChosen = true;
    }
    // The keyring comes before the settings file, so a refused token leaves the file as it was.
    if (const auto kept = writeKeyringPassword(refreshTokenAccount(settings), result.tokens.refreshToken); !kept) {
        terminal.say(u"Signed in as %1, but the desktop keyring did not take the sign-in (%2); it is kept nowhere "
                     "else. Start the desktop's keyring service (Secret Service) and sign in again."_s.arg(
                         account.isEmpty() ? settings.smtpUser : account, kept.error()));
        return failed;
    }
    if (const auto written = settings.write(store); !written) {
        terminal.say(written.error());
        return failed;
    }
    terminal.say(u"Signed in to %1 as %2; the sign-in is kept in the desktop keyring."_s.arg(
        provider->name(), account.isEmpty() ? settings.smtpUser : account));
    return done;
}

// Removes the keyring entry only; the settings are not changed. The entry is found through
// refreshTokenAccount, as at sign-in, so the current settings decide which one goes.
int signOutCommand(const HostSettings &settings, Terminal &terminal)
{
    if (const auto removed = deleteKeyringPassword(refreshTokenAccount(settings)); !removed) {
        terminal.say(u"The desktop keyring did not remove the sign-in: %1"_s.arg(removed.error()));
        return failed;
    }
    terminal.say(u"Signed out: the keyring holds no sign-in of %1 any more."_s.arg(settings.smtpUser));
    return done;
}

// Collects the answers and writes the settings before it signs in or asks for a password. The two
// usage returns come before the first change to the settings. With a provider the status is that
// of signInCommand, which may be a failure although the settings are already written.
int setupCommand(HostSettings &settings, host::SettingsStore &store, const QString &settingsFile, Terminal &terminal)
{
    using Proposal = host::signin::ServerProposal;
    const QString address = terminal.ask(u"Your e-mail address: "_s).trimmed();
    // A coarse check: there must be a domain and no space inside. Spaces around the answer are
    // already trimmed.
    if (host::signin::addressDomain(address).isEmpty() || address.contains(u' ')) {
        terminal.say(u"\"%1\" is not an e-mail address; nothing was changed."_s.arg(address));
        return usage;
    }
    host::signin::SystemResolver resolver;
    auto proposal = host::signin::proposeServer(address, resolver);
    if (proposal) {
        const QString how = proposal->signIn == Proposal::SignIn::Password
            ? u"a password"_s
            : u"a sign-in with %1"_s.arg(proposal->signIn == Proposal::SignIn::Google ? u"Google"_s : u"Microsoft"_s);
        terminal.say(u"%1: %2, signing in with %3 (found in %4)."_s.arg(
            proposal->providerName, proposal->transportSetting(), how, proposal->source));
        // Only an answer beginning with n declines, so plain Enter accepts. Declining empties the
        // proposal, which leads to the same questions as an unknown domain.
        if (terminal.ask(u"Use it? [Y/n] "_s).trimmed().toLower().startsWith(u'n'))
            proposal.reset();
    } else {
        terminal.say(u"No submission server is known for %1."_s.arg(host::signin::addressDomain(address)));
    }
    if (!proposal) {
        const QString server = terminal.ask(u"SMTP server as host:port (port 465: TLS; 587: STARTTLS): "_s).trimmed();
        const qsizetype colon = server.lastIndexOf(u':');
        bool isNumber = false;
        // Splits at the last colon: "mail:465" gives port 465, and "mail" alone gives 587.
        // "mail:abc" fails as a number and "mail:70000" as out of range, and both are refused
        // below.
        const int port = colon > 0 ? server.mid(colon + 1).toInt(&isNumber) : 587;
        if ((colon > 0 && (!isNumber || port < 1 || port > 65535)) || server.isEmpty() || server.contains(u' ')) {
            terminal.say(u"\"%1\" is not host:port; nothing was changed."_s.arg(server));
            return usage;
        }
        proposal = Proposal{};
        proposal->host = colon > 0 ? server.left(colon) : server;
        proposal->port = port;
        // Port 465 alone speaks TLS from the first byte; any other port, 2525 for example, is set
        // to STARTTLS.
        proposal->security = port == 465 ? Proposal::Security::Tls : Proposal::Security::StartTls;
        const QString method = terminal.ask(u"Sign in with: password, microsoft or google? [password] "_s).trimmed();
        // The first letter decides, in either case; an empty or unknown answer means a password.
        proposal->signIn = method.startsWith(u'm', Qt::CaseInsensitive) ? Proposal::SignIn::Microsoft
            : method.startsWith(u'g', Qt::CaseInsensitive)              ? Proposal::SignIn::Google
                                                                        : Proposal::SignIn::Password;
    }
    const QString name = terminal.ask(u"Your name as recipients see it [%1]: "_s.arg(settings.identityName)).trimmed();

    settings.identityAddress = address;
    settings.identityChosen = true;
    if (!name.isEmpty())
        settings.identityName = name;
    // The proposal holds a value by now, either found and accepted or filled from the answers
    // above.
    applyProposal(settings, address, *proposal);
    const auto provider = host::signin::proposalProvider(*proposal);
    if (provider) {
        // Asked only when none is set, so running the set-up again keeps the earlier client id.
        if (settings.oauthClientId.isEmpty()) {
            settings.oauthClientId = terminal
                                         .ask(u"The client id of your organisation's app registration at %1 (the "
                                              u"README's \"Sending for real\" "
                                              "says how to make one): "_s.arg(provider->name()))
                                         .trimmed();
        }
        if (provider->kind == host::signin::OAuthProvider::Kind::Google && settings.oauthClientSecret.isEmpty())
            settings.oauthClientSecret = terminal.ask(u"The client secret of that desktop client: "_s).trimmed();
    }
    // Written before the sign-in, so that a failed or cancelled one does not cost the user the
    // answers; the sign-in can be repeated by itself.
    if (const auto written = settings.write(store); !written) {
        terminal.say(written.error());
        return failed;
    }
    terminal.say(u"Settings written to %1."_s.arg(settingsFile));
    if (provider)
        return signInCommand(settings, store, terminal);

    const QString password = terminal.askSecret(u"Password for %1 (an app password where the provider asks for "
                                                "one): "_s.arg(address));
    // Having no password is no failure, since the settings stand and it can be given when sending.
    // A keyring that refuses the password below returns done for the same reason.
    if (password.isEmpty()) {
        terminal.say(u"No password given: give it when sending (CORVANE_SMTP_PASSWORD or --password-fd)."_s);
        return done;
    }
    if (const auto kept = writeKeyringPassword(smtpAccount(settings), password); !kept) {
        terminal.say(u"The desktop keyring did not take the password (%1): give it when sending "
                     "(CORVANE_SMTP_PASSWORD or --password-fd)."_s.arg(kept.error()));
        return done;
    }
    terminal.say(u"The password is kept in the desktop keyring. Check the account with corvane-send "
                 "--check-account."_s);
    return done;
}

// Only formats what the check found. Without an offer the report is a single line; with one it
// lists the server's abilities first and the outcome of the sign-in after them.
QString checkReport(const host::local::TransportSettings &settings, const host::local::AccountCheck &check)
{
    QStringList lines;
    const QUrl server(settings.url);
    if (!check.offer) {
        lines.append(u"No connection to %1: %2"_s.arg(server.authority(), check.result.reply));
        return lines.join(u'\n');
    }
    const host::local::ServerOffer &offer = *check.offer;
    const auto yesNo = [](bool value) { return value ? u"yes"_s : u"no"_s; };
    lines.append(u"Connected to %1."_s.arg(server.authority()));
    lines.append(u"TLS: %1"_s.arg(offer.tls ? u"yes"_s : u"no (this machine only)"_s));
    lines.append(
        u"Sign-in methods: %1"_s.arg(offer.authMechanisms.isEmpty() ? u"none"_s : offer.authMechanisms.join(u' ')));
    lines.append(u"PIPELINING: %1; 8BITMIME: %2; SMTPUTF8: %3"_s.arg(yesNo(offer.pipelining), yesNo(offer.eightBitMime),
                                                                     yesNo(offer.smtpUtf8)));
    // No size and a size of 0 are different answers and read differently. Other values are divided
    // as integers: 26214400 bytes show as 25600 KB, and 1500 bytes as 1 KB.
    lines.append(u"Largest message: %1"_s.arg(!offer.size            ? u"not said"_s
                                                  : *offer.size == 0 ? u"no limit said"_s
                                                                     : u"%1 KB"_s.arg(*offer.size / 1024)));
    lines.append(u"Recipients per message: not said by the server (set your provider's limit in the settings)"_s);
    // A failure is tested first, so the two other texts appear only for an accepted check. An
    // empty user name must not be reported as signed in.
    if (!check.result.accepted())
        lines.append(u"Failed: %1"_s.arg(check.result.reply));
    else if (settings.userName.isEmpty())
        lines.append(u"No user name set: the server was not asked to sign in."_s);
    else
        lines.append(u"Signed in as %1."_s.arg(settings.userName));
    lines.append(u"Nothing was sent."_s);
    return lines.join(u'\n');
}

int checkAccountCommand(const host::local::TransportSettings &settings, Terminal &terminal)
{
    // Matches the start of the address in any letter case, so smtps is let through as well as
    // smtp.
    if (!settings.url.startsWith(u"smtp"_s, Qt::CaseInsensitive)) {
        terminal.say(u"The transport is %1, not an SMTP server: there is no connection to test. Set one up with "
                     "corvane-send --setup."_s.arg(settings.url));
        return usage;
    }
    host::local::SmtpTransport transport(settings);
    const host::local::AccountCheck check = transport.checkAccount();
    terminal.say(checkReport(settings, check));
    // The same result feeds the report and the status, so the two cannot disagree.
    return check.result.accepted() ? done : failed;
}

}   // namespace app
