#pragma once

#include "host/Result.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace app {

// What a later start of corvane hands to the running one.
struct LaterStart {
    QStringList arguments;   // file paths made absolute
    // The launcher's leave for a window to come to the front for this start: Wayland's
    // XDG_ACTIVATION_TOKEN and X11's startup notification id (DESKTOP_STARTUP_ID), as the
    // later start found them; empty when it was not started by a launcher.
    QString activationToken;
    QString startupId;

    // The arguments with the start's tokens from its environment. Read before the
    // QApplication is made: Qt's X11 plugin takes DESKTOP_STARTUP_ID out of it.
    static LaterStart fromEnvironment(QStringList arguments);
};

// One corvane per mail store. The corvane that has the store open listens on a local socket in
// the user's runtime folder, named after the store; a later start (a mailto: link, a file opened
// from the file manager, a menu start) hands its arguments to it over that socket and ends, and
// the running one opens them. Only the user's own programs can reach the socket.
class InstanceChannel final : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The socket of the corvane that has the store at storeRoot open.
    static QString socketPath(const QString &storeRoot);
    // Hands the start to the corvane that has the store open; true once it took it. False when
    // none listens (none runs, or one crashed and left its socket behind) or it did not answer
    // within timeoutMs.
    static bool handOver(const QString &storeRoot, const LaterStart &start, int timeoutMs = 5000);

    // Listens for later starts. The caller holds the store's lock, so a socket found there was
    // left by a corvane that ended without removing it, and is replaced. Starts are answered at
    // once from then on, also while the program still asks its first questions; what they hand
    // over is held until open().
    mm::Result<> listen(const QString &storeRoot);
    // The program is ready for later starts: the ones held are passed on, in the order they
    // came, then each as it comes.
    void open();

signals:
    // A later start, passed on after it got its answer.
    void started(const app::LaterStart &start);

private:
    void receive(QLocalSocket *socket);
    void passOn(const LaterStart &start);

    QLocalServer *m_server = nullptr;
    bool m_open = false;
    QList<LaterStart> m_held;
};

}   // namespace app
