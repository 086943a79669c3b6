#include "Launch.h"

#include "AddIns.h"
#include "Host.h"
#include "InstanceChannel.h"
#include "LaunchArgument.h"
#include "MailWindow.h"
#include "Prompts.h"
#include "X11Activation.h"
#include "host/Error.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace app {

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(u":/icons/corvane-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

void registerOwnAddIn(const QString &configRoot, const QString &programFolder, Prompts &prompts)
{
    const QString library = QDir(programFolder).filePath(QString::fromUtf8(MM_ADDIN_FILE_NAME));
    // A missing library is only logged, while a failed registration below is shown to the user.
    if (!QFileInfo(library).isFile()) {
        qWarning().noquote() << u"No add-in beside the program: %1 does not exist."_s.arg(
            QDir::toNativeSeparators(library));
        return;
    }
    if (const auto registered = AddInRegistry(configRoot).registerIfMissing(library); !registered)
        prompts.warning(nullptr, u"Add-ins"_s, registered.error());
}

void bringToFront(QWidget *window)
{
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void acceptLaterStarts(Host &host, QWidget *mainWindow)
{
    QObject::connect(&host.laterStarts(), &InstanceChannel::started, &host,
                     [&host, mainWindow](const LaterStart &later) {
                         const ActivationLeave leave(later, QGuiApplication::platformName());
                         if (later.arguments.isEmpty()) {
                             bringToFront(mainWindow);   // a menu start: the program is already here
                             leave.cameForward(mainWindow);
                         } else {
                             openArguments(host, later.arguments);
                             if (!host.windows().isEmpty())
                                 leave.cameForward(host.windows().back());
                         }
                     });
    host.laterStarts().open();
}

ActivationLeave::ActivationLeave(const LaterStart &start, const QString &platform)
{
    if (platform.startsWith(u"wayland"_s) && !start.activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", start.activationToken.toUtf8());
        m_tokenSet = true;
    }
    if (platform == u"xcb"_s)
        m_startupId = start.startupId;
}

ActivationLeave::~ActivationLeave()
{
    if (m_tokenSet)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

void ActivationLeave::cameForward(QWidget *window) const
{
    if (!m_startupId.isEmpty())
        activateForStartup(window, m_startupId);
}

void openArguments(Host &host, const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        host.openNewMessage();
        return;
    }
    for (const QString &argument : arguments) {
        const auto parsed = LaunchArgument::parse(argument);
        // An argument that cannot be parsed is reported and the loop goes on, so the others still
        // open.
        if (!parsed)
            host.prompts().warning(nullptr, u"Corvane"_s, parsed.error());
        else if (parsed->mailto)
            openMailto(host, *parsed->mailto);
        else
            host.openFile(parsed->filePath);
    }
}

MailWindow *openMailto(Host &host, const MailtoLink &link)
{
    auto item = std::make_shared<host::local::LocalMailItem>();
    item->setTo(link.to.join(u"; "_s));
    item->setCC(link.cc.join(u"; "_s));
    if (!link.subject.isEmpty())
        item->setSubject(link.subject);
    if (!link.body.isEmpty())
        item->setBody(link.body);
    // The empty path means that the message has no file yet; the first save makes one in Drafts.
    auto *window = new MailWindow(host, std::move(item), {});
    host.present(window);
    // Told after the window is presented, because the warning belongs to it.
    if (!link.bcc.isEmpty()) {
        host.prompts().warning(window, u"New message"_s,
                               u"The link also asked for blind copies to %1. They were left out: add them to To or "
                               "Cc yourself if they are to receive the message."_s.arg(link.bcc.join(u", "_s)));
    }
    return window;
}

int rebuildIndexCommand(const QStringList &arguments)
{
    const auto print = [](std::FILE *stream, const QString &text) {
        std::fputs((text + u'\n').toLocal8Bit().constData(), stream);
    };
    if (arguments.size() > 3) {
        print(stderr, u"Usage: corvane --rebuild-index [<store folder>]"_s);
        return 2;
    }
    const QString root = arguments.size() == 3
        ? arguments.at(2)
        : HostSettings::read(host::local::IniSettingsStore(host::local::IniSettingsStore::defaultConfigRoot()))
              .storeRoot;
    auto store = host::local::LocalStore::open(root);
    if (!store) {
        print(stderr, store.error());
        return 1;
    }
    try {
        const auto rebuilt = (*store)->index().rebuild();
        print(
            stdout,
            u"The index of %1 lists %2 messages."_s.arg(QDir::toNativeSeparators((*store)->root())).arg(rebuilt.added));
    } catch (const mm::Error &error) {
        print(stderr, error.description());
        return 1;
    }
    return 0;
}

}   // namespace app
