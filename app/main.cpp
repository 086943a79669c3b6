// corvane: the mail host. Opens a message window for a new message, or one per file named
// on the command line (.eml messages, .vcf contacts, as paths or file: URLs) and per mailto:
// link, with the add-ins of the user's entries. While a corvane has the store open, a later
// start hands its arguments to it and ends.
//   corvane --register-addin <library>      writes the per-user entry of an add-in library
//   corvane --create-demo-store [<root>]    fills a new store with demo data, prints the draft's path
//   corvane --rebuild-index [<root>]        makes the index of the store's folders again from the files

#include "AddIns.h"
#include "DemoStore.h"
#include "Host.h"
#include "HostSettings.h"
#include "InstanceChannel.h"
#include "Launch.h"
#include "LaunchArgument.h"
#include "MainWindow.h"
#include "Prompts.h"
#include "host/Error.h"
#include "host/local/IniSettingsStore.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

int registerAddIn(const QStringList &arguments)
{
    if (arguments.size() != 3) {
        print(stderr, u"Usage: corvane --register-addin <library>"_s);
        return 2;
    }
    app::AddInRegistry registry(host::local::IniSettingsStore::defaultConfigRoot());
    const auto entry = registry.registerAddIn(arguments.at(2));
    if (!entry) {
        print(stderr, entry.error());
        return 1;
    }
    print(stdout,
          u"Registered %1 (%2) from %3 in %4"_s.arg(entry->friendlyName, entry->progId,
                                                    QDir::toNativeSeparators(entry->path),
                                                    QDir::toNativeSeparators(registry.filePath())));
    return 0;
}

int createDemoStore(const QStringList &arguments)
{
    if (arguments.size() > 3) {
        print(stderr, u"Usage: corvane --create-demo-store [<store folder>]"_s);
        return 2;
    }
    const host::local::IniSettingsStore settings;
    const QString root = arguments.size() == 3 ? arguments.at(2) : app::HostSettings::read(settings).storeRoot;
    const auto draft = app::createDemoStore(root);
    if (!draft) {
        print(stderr, draft.error());
        return 1;
    }
    if (!draft->isEmpty())
        print(stdout, *draft);
    return 0;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}   // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    const QString command = arguments.value(1);
    if (command == u"--register-addin"_s)
        return registerAddIn(arguments);
    if (command == u"--create-demo-store"_s)
        return createDemoStore(arguments);
    if (command == u"--rebuild-index"_s)
        return app::rebuildIndexCommand(arguments);
    if (command.startsWith(u"-"_s)) {
        print(stderr,
              u"Usage: corvane [<message.eml> | <contact.vcf> | file:<URL> | mailto:<link>]...\n"
              "       corvane --register-addin <library>\n"
              "       corvane --create-demo-store [<store folder>]\n"
              "       corvane --rebuild-index [<store folder>]"_s);
        return 2;
    }
    if (!hasDisplay()) {
        print(stderr,
              u"corvane is a desktop program and needs a graphical session: neither DISPLAY nor "
              "WAYLAND_DISPLAY is set."_s);
        return 1;
    }

    // Before the QApplication: Qt's X11 plugin takes the start's id out of the environment.
    app::LaterStart start = app::LaterStart::fromEnvironment(arguments.mid(1));
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Corvane"_s);
    QApplication::setWindowIcon(app::programIcon());
    QGuiApplication::setDesktopFileName(app::desktopId);
    const QString configRoot = host::local::IniSettingsStore::defaultConfigRoot();
    const QString storeRoot = app::HostSettings::read(host::local::IniSettingsStore(configRoot)).storeRoot;
    start.arguments = app::absoluteArguments(start.arguments, QDir::currentPath());
    if (app::InstanceChannel::handOver(storeRoot, start))
        return 0;   // the corvane that runs opens them

    app::WidgetPrompts prompts;
    try {
        // The host's windows are English; the Results of a mailing run take their texts from here.
        language::setProgramFolder(QCoreApplication::applicationDirPath());
        language::LoadLanguageFile(u"ENGLISH"_s);
    } catch (const mm::Error &error) {
        prompts.warning(nullptr, QApplication::applicationName(), error.description());
        return 1;
    }
    app::registerOwnAddIn(configRoot, QCoreApplication::applicationDirPath(), prompts);
    app::Host host(configRoot, prompts);
    if (!host.start())
        return 1;
    app::MainWindow mainWindow(host);
    mainWindow.show();
    app::openArguments(host, start.arguments);
    app::acceptLaterStarts(host, &mainWindow);   // with those that came while this one started
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &host, &app::Host::shutdown);
    return application.exec();
}
