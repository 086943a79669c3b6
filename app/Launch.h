#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QWidget;

namespace app {

class Host;
class InstanceChannel;
class MailWindow;
class Prompts;
struct LaterStart;
struct MailtoLink;

// The name of the desktop entry and of the program's icon in the icon theme.
inline const QString desktopId = QStringLiteral("org.corvane.massmailer");

// The program's own icon, in every size the program ships.
QIcon programIcon();

// Makes sure the user has an entry for the add-in that lies in the program folder beside
// corvane: written at a user's first start, and again when the library of the user's entry
// is gone. A user's own entry for that add-in (another build, or one not loaded at start-up)
// is kept. What goes wrong is shown; the host then starts without the add-in.
void registerOwnAddIn(const QString &configRoot, const QString &programFolder, Prompts &prompts);

// Shows the window in front of the others, also when it was minimised.
void bringToFront(QWidget *window);

// Takes the later starts of corvane for the store the host has open, the ones held while the
// program started first: their files and links open here; a start without any brings
// `mainWindow` to the front. Either way the window comes forward with the start's leave.
void acceptLaterStarts(Host &host, QWidget *mainWindow);

// While it lives, the window brought to the front next does so with the later start's leave
// from the launcher, so that the desktop's focus-stealing prevention lets it come forward. On
// Wayland the token goes where Qt's plugin looks for one as a window asks to be activated
// (XDG_ACTIVATION_TOKEN, which the plugin takes out once used); it is taken out again when the
// guard goes, so no program started later inherits it. On X11 the startup id's time goes with
// a second request once the window came forward. `platform`: the Qt platform plugin's name.
class ActivationLeave
{
public:
    ActivationLeave(const LaterStart &start, const QString &platform);
    ~ActivationLeave();
    ActivationLeave(const ActivationLeave &) = delete;
    ActivationLeave &operator=(const ActivationLeave &) = delete;

    // The window was shown and asked to be active.
    void cameForward(QWidget *window) const;

private:
    bool m_tokenSet = false;
    QString m_startupId;   // on X11 only
};

// Opens what corvane's command-line arguments name: each file in its window, each mailto:
// link as a new message; a new message when there is none. An argument that names nothing
// corvane opens is reported.
void openArguments(Host &host, const QStringList &arguments);

// corvane --rebuild-index [<store folder>]: makes the index of the store's folders again from
// the message files of the store (the settings' store when none is named), which no other
// program may have open. Prints what it found; returns the exit status.
int rebuildIndexCommand(const QStringList &arguments);

// A new message window filled from the link. The link's Bcc addresses are left out, and the
// user is told so: the message window has no Bcc field to show them in.
MailWindow *openMailto(Host &host, const MailtoLink &link);

}   // namespace app
