#pragma once

#include "host/Result.h"

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace app {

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
    // Hands the arguments to the corvane that has the store open; true once it took them. False
    // when none listens (none runs, or one crashed and left its socket behind) or it did not
    // answer within timeoutMs.
    static bool handOver(const QString &storeRoot, const QStringList &arguments, int timeoutMs = 5000);

    // Listens for later starts. The caller holds the store's lock, so a socket found there was
    // left by a corvane that ended without removing it, and is replaced.
    mm::Result<> listen(const QString &storeRoot);

signals:
    // A later start's arguments (file paths made absolute), queued after it got its answer.
    void argumentsReceived(const QStringList &arguments);

private:
    void receive(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};

}   // namespace app
