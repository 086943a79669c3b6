// corvane-send: one mailing from the command line (see corvane-send --help), on the host's
// store, settings and delivery.

#include "HostSettings.h"
#include "Keyring.h"
#include "cli/SendProgram.h"
#include "host/Error.h"
#include "host/local/IniSettingsStore.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> interrupts = 0;

extern "C" void interrupted(int)
{
    interrupts.fetch_add(1);
}

// The add-in's language setting, as the dialog loads it.
mm::Result<> loadLanguage(const host::SettingsStore &settings)
{
    language::setProgramFolder(QCoreApplication::applicationDirPath());
    const QString name = settings.GetSetting(u"Corvane Mass Mailer"_s, u"Settings"_s, u"Language"_s, u"ENGLISH"_s);
    try {
        language::LoadLanguageFile(name);
    } catch (const mm::Error &error) {
        return mm::ResultError{u"The language \"%1\" cannot be loaded: %2"_s.arg(name, error.description())};
    }
    return {};
}

// The SMTP password for the host's account: CORVANE_SMTP_PASSWORD, else the desktop keyring.
// The variable is removed at once, so no helper program inherits it.
mm::Result<QString> smtpPassword(const app::HostSettings &settings)
{
    if (qEnvironmentVariableIsSet("CORVANE_SMTP_PASSWORD")) {
        const QString password = qEnvironmentVariable("CORVANE_SMTP_PASSWORD");
        qunsetenv("CORVANE_SMTP_PASSWORD");
        return password;
    }
    const QString account = app::smtpAccount(settings);
    if (auto stored = app::readKeyringPassword(account))
        return *stored;
    return mm::ResultError{u"The SMTP account %1 needs a password: set the environment variable "
                           "CORVANE_SMTP_PASSWORD, or store the password in the desktop keyring in the host's "
                           "Tools > Settings."_s.arg(account)};
}

}   // namespace

int main(int argc, char *argv[])
{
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

    const host::local::IniSettingsStore settingsStore(
        options->configRoot.isEmpty() ? host::local::IniSettingsStore::defaultConfigRoot() : options->configRoot);
    app::HostSettings host = app::HostSettings::read(settingsStore);
    if (!options->storeRoot.isEmpty()) {
        // The default pickup folder belongs to the store: another store's copies go to its own.
        if (host.transport == app::HostSettings::defaultTransport(host.storeRoot))
            host.transport = app::HostSettings::defaultTransport(options->storeRoot);
        host.storeRoot = options->storeRoot;
    }
    if (auto loaded = loadLanguage(settingsStore); !loaded) {
        console.error(loaded.error());
        return cli::UsageError;
    }

    cli::SessionSettings session;
    session.storeRoot = host.storeRoot;
    session.syncToDisk = host.syncToDisk;
    session.transport.url = host.transport;
    session.transport.userName = host.smtpUser;
    session.connections = host.connections;
    session.throttle = host.throttle;
    session.identity = {host.identityName, host.identityAddress};
    const bool sends = !options->listRuns && options->resultsRun.isEmpty() && options->dryRun.isEmpty()
        && options->deleteRun.isEmpty() && (!options->inDoubt || options->inDoubtAction == u"send"_s);
    if (sends && !host.smtpUser.isEmpty()) {
        const auto password = smtpPassword(host);
        if (!password) {
            console.error(password.error());
            return cli::UsageError;
        }
        session.transport.password = [secret = password.value()] { return secret; };
    }

    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    return cli::runSend(*options, session, console, interrupts);
}
