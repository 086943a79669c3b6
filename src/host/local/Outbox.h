#pragma once

#include "Maildir.h"
#include "Transport.h"
#include "host/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QSet>
#include <QStringList>

#include <map>

namespace host::local {

class MimeMessage;

// Header naming the store folder a sent copy is filed in ("Sent Items/Corvane Mass Mailer").
inline const QString sentFolderHeader = QStringLiteral("X-Corvane-Sent-Folder");
// Header of a message in Failed: the server's reply that refused it.
inline const QString failureHeader = QStringLiteral("X-Corvane-Failure");

// The Outbox of the local store and the way a message leaves it. A message is never lost
// and never sent twice, even when the program is killed at any instant:
// - Outbox/new holds waiting messages, each written completely before it appears there;
// - before the transport is handed a message, it is moved to Outbox/.inflight;
// - once the server accepted it, it is moved from there into its sent-items folder in one
//   rename; a permanent refusal files it in Failed with the reply; a transient failure puts
//   it back into Outbox/new;
// - a message still in Outbox/.inflight when the program starts may have been sent: it is
//   moved to Outbox/.indoubt, and only the user sends it again or discards it.
class Outbox
{
public:
    Outbox(QString storeRoot, maildir::Sync sync);

    // Queues a message; it is on disk when this returns.
    mm::Result<> enqueue(const MimeMessage &message);
    int waitingCount() const;

    // Delivers every waiting message, oldest first. Throws mm::Error carrying the server's
    // reply: at once on a transient failure (that message and the later ones stay waiting);
    // after the rest were delivered when some were refused for good (those went to Failed).
    void deliverNow(Transport &transport);

    // Moves messages left in flight by a previous run aside as "in doubt"; returns how many.
    int recoverInFlight();

    struct Doubtful {
        QString id;
        QString subject;
        QStringList recipients;
    };
    QList<Doubtful> inDoubt() const;
    // Puts a message in doubt back into the Outbox, to be sent by the next delivery.
    mm::Result<> resend(const QString &id);
    // Deletes a message in doubt.
    mm::Result<> discard(const QString &id);

    QString path() const;

private:
    // A message queued by this program, ready for the transport without reading it back.
    struct Prepared {
        Envelope envelope;
        QByteArray wire;
        QString sentFolder;
        QString description;
    };

    QString sub(const QString &name) const;
    QString sentFolderPath(const MimeMessage &message) const;
    void makeFolder(const QString &folder);
    void deliverOne(Transport &transport, const QString &file, QStringList &refusals);
    void refuse(const QString &inFlight, const QString &reply, QStringList &refusals);
    void fileAsFailed(const QByteArray &bytes, const QString &inFlight, const QString &refusal, QStringList &refusals);

    QString m_storeRoot;
    maildir::Sync m_sync;
    std::map<QString, Prepared> m_prepared;   // by file name
    QSet<QString> m_madeFolders;              // sent-items folders known to exist
};

} // namespace host::local
