#include "InstanceChannel.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace app {
namespace {

constexpr quint32 requestTag = 0x43525632;   // "CRV2": a start's arguments and tokens
constexpr char taken = '1';                  // the answer: the running corvane has them
constexpr qint64 maxRequestBytes = 1024 * 1024;
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

}   // namespace

LaterStart LaterStart::fromEnvironment(QStringList arguments)
{
    return {std::move(arguments), qEnvironmentVariable("XDG_ACTIVATION_TOKEN"),
            qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() = default;   // the server removes its socket

QString InstanceChannel::socketPath(const QString &storeRoot)
{
    const QFileInfo store(storeRoot);
    const QString path = store.exists() ? store.canonicalFilePath() : store.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // A socket path has room for about 100 bytes: the store is named by a hash of its path.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(u"corvane-"_s + QString::fromLatin1(hash));
}

bool InstanceChannel::handOver(const QString &storeRoot, const LaterStart &start, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(storeRoot));
    if (!socket.waitForConnected(timeoutMs))
        return false;   // none listens, or a crashed corvane's socket is left: this start opens the store
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << requestTag << start.arguments << start.activationToken << start.startupId;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == taken;
}

mm::Result<> InstanceChannel::listen(const QString &storeRoot)
{
    const QString path = socketPath(storeRoot);
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);   // left by a corvane that crashed: this one has the store now
    if (!m_server->listen(path)) {
        return mm::ResultError{u"Links and files opened while corvane runs cannot reach it: %1 cannot be made "
                               "(%2). Each such start says that the store is in use."_s.arg(
                                   QDir::toNativeSeparators(path), m_server->errorString())};
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { receive(socket); });
            // A start that connects and says nothing is not waited for.
            QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        }
    });
    return {};
}

void InstanceChannel::receive(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > maxRequestBytes) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    in.setVersion(streamVersion);
    in.startTransaction();
    quint32 tag = 0;
    in >> tag;
    if (in.status() == QDataStream::Ok && tag != requestTag) {
        socket->abort();   // not a start of this corvane
        return;
    }
    LaterStart start;
    in >> start.arguments >> start.activationToken >> start.startupId;
    if (!in.commitTransaction())
        return;   // the rest is still coming
    socket->putChar(taken);
    socket->flush();
    socket->disconnectFromServer();
    passOn(start);
}

void InstanceChannel::passOn(const LaterStart &start)
{
    if (!m_open) {
        m_held.append(start);
        return;
    }
    // Passed on after the answer went: what opens may ask the user something first.
    QMetaObject::invokeMethod(
        this, [this, start] { emit started(start); }, Qt::QueuedConnection);
}

void InstanceChannel::open()
{
    m_open = true;
    const QList<LaterStart> held = std::exchange(m_held, {});
    for (const LaterStart &start : held)
        passOn(start);
}

}   // namespace app
