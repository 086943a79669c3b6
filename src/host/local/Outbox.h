#pragma once

#include "FolderIndex.h"
#include "Maildir.h"
#include "RunDatabase.h"
#include "Transport.h"
#include "host/Delivery.h"
#include "host/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace host::local {

class MimeMessage;

// Header naming the store folder a sent copy is filed in ("Sent Items/Corvane Mass Mailer").
inline const QString sentFolderHeader = QStringLiteral("X-Corvane-Sent-Folder");
// Header of a message in Failed: the server's reply that refused it.
inline const QString failureHeader = QStringLiteral("X-Corvane-Failure");
// Header of a sent copy the server refused for some recipients: "<address>: <reply>; ...".
inline const QString refusedHeader = QStringLiteral("X-Corvane-Refused");

// When a message that could not be delivered now is tried again, and when it is given up.
struct RetryPolicy {
    int firstDelaySeconds = 60;             // then doubled per attempt: 1, 2, 4, ... minutes
    int maxDelaySeconds = 60 * 60;          // never more than an hour apart
    int giveUpSeconds = 2 * 24 * 60 * 60;   // two days after the first failure: to Failed

    int delayAfter(int attempts) const;
};

// A message's delivery so far, kept beside it while it waits or is in doubt, so a restart
// neither forgets its attempts nor sends it again to a recipient that has it.
struct DeliveryState {
    int attempts = 0;   // failed attempts
    QDateTime firstFailure;
    QDateTime nextAttempt;   // invalid: at once
    QString lastReply;
    QStringList done;                // recipients that need nothing more (taken or refused for good)
    QList<RecipientReply> refused;   // refused for good, with the reply
    QString inDoubtReason;           // set while the message is in doubt
    QDateTime inDoubtSince;
};

// The Outbox of the local store and the way a message leaves it. A message is never lost
// and never sent twice by itself, even when the program is killed at any instant:
// - Outbox/new holds waiting messages, each written completely before it appears there;
// - a delivery claims a message by moving it to Outbox/.inflight;
// - once the server took it for every recipient, it is moved into its sent-items folder;
//   a refusal for good files it in Failed with the reply; recipients still to go and a
//   failure for now put it back into Outbox/new with its next attempt time;
// - when the end of the data was sent and no reply came, or when the program starts and
//   finds a message still in flight, the message may have been taken: it is moved to
//   Outbox/.indoubt, and only the user sends it again or discards it.
// Every step of a copy of a mailing run is recorded in the store's database right after the
// file it moves (the hand-over once the copy is complete in tmp/, before it enters new/): a
// kill between the two leaves a state that the start-up recovery settles from where the file
// lies. The folder index follows each move in the same record.
// Thread-safe: any number of delivery threads claim and settle while messages are queued.
class Outbox
{
public:
    Outbox(QString storeRoot, maildir::Sync sync, RunDatabase &runs, FolderIndex &index, RetryPolicy policy = {});

    ~Outbox();

    // Queues a message; it is on disk when this returns. runRows: the rows of the message's run
    // (its run header) that it is the copy of; they are recorded as queued, with the copy's
    // Message-ID, before it enters the Outbox. While a delivery lane is open that happens after
    // this returns (see DeliveryLane); an error of it is returned by the next call.
    mm::Result<> enqueue(const MimeMessage &message, const QList<int> &runRows = {}, const QJsonObject &details = {});
    // Messages waiting or being handed over.
    int waitingCount() const;
    // Messages claimed by a delivery and not yet settled or released.
    int inFlightCount() const;
    // Copies of runs written and not yet in the Outbox (their record not yet waited for).
    bool entering() const;
    // Waits for the records of the copies written so far and moves each recorded one into the
    // Outbox; a copy that cannot be recorded or moved in gets no copy, and its fault is told by
    // the next enqueue(). A claim that finds nothing else due does it.
    void enterWritten();
    // How many written copies have entered the Outbox so far: a lane that sees it grow while it
    // claims may wake the others.
    quint64 enteredCount() const { return m_enteredCount; }
    // A delivery lane opens or closes; the last to close enters the copies written meanwhile.
    void laneOpened();
    void laneClosed();

    // A message taken out of the queue for one transaction.
    struct Claim {
        QString id;                  // the file name
        Envelope envelope;           // only the recipients still to go, at most the limit asked for
        QStringList allRecipients;   // every recipient of the message
        QByteArray wire;
        QString sentFolder;
        QString subject;
        QString messageId;
        QString runId;   // the mailing run it is a copy of; empty when none
        DeliveryState state;
        bool handedOver = false;   // moved to Outbox/.inflight
        bool stateFile = true;     // a state file may lie beside it in Outbox/.state
    };
    // Reserves the oldest message due at `now` that no other delivery holds; nullopt when none.
    // maxRecipients > 0 limits the recipients of one transaction.
    std::optional<Claim> claimNext(const QDateTime &now, int maxRecipients = 0);
    // Marks a claimed message as being handed to the transport (Outbox/.inflight): killed from
    // here on, the program finds it in doubt at the next start. False when the user deleted it
    // meanwhile; the claim is then void.
    bool handOver(Claim &claim);
    // Files the handed-over message as the transport's result says and tells what became of it.
    // Throws mm::Error when the store cannot be written (the message stays in flight, to be
    // found in doubt at the next start).
    host::DeliveryOutcome settle(Claim claim, const SubmitResult &result, const QDateTime &now);
    // Puts a claimed message back untouched (a throttle or a paused account held it).
    void release(const Claim &claim);
    // Makes every waiting message due now (the user asked to send now).
    void retryNow();
    // The earliest next attempt among waiting messages no delivery holds; invalid when none.
    QDateTime nextDue() const;

    // Moves messages left in flight by a previous run aside as "in doubt" (or removes one
    // already filed), records them, moves in the copies recorded as queued but left in tmp/
    // (removing the other files there), and settles the rows of copies whose last step the
    // stopped program did not record. Never throws: what it cannot do is in `problems`, the file
    // left as it is. Returns how many messages it set aside as in doubt.
    int recoverInFlight(const QDateTime &now, QStringList *problems = nullptr);

    // A message as the host's lists show it.
    struct Listed {
        QString id;
        QString subject;
        QStringList recipients;   // still to go
        QDateTime date;
        DeliveryState state;
    };
    QList<Listed> waiting() const;
    QList<Listed> inDoubt() const;
    // Puts a message in doubt back into the Outbox, to be sent by the next delivery. It goes
    // only to the recipients that have not got it yet.
    mm::Result<> resend(const QString &id);
    // Deletes a message in doubt or waiting.
    mm::Result<> discard(const QString &id);
    // Queues a message of the Failed folder again (without its failure reply) and removes it
    // from there.
    mm::Result<> sendAgain(const QString &failedFile);

    QString path() const;
    // The delivery state kept beside the message `id` of the Outbox at outboxPath; nullopt when none.
    static std::optional<DeliveryState> readStateFile(const QString &outboxPath, const QString &id);

    // Whether the store can be written again: a file in each folder delivery files into and a
    // write of the database. Says what cannot be written.
    mm::Result<> writable();

private:
    // A message queued by this program, ready for the transport without reading it back.
    struct Prepared {
        Envelope envelope;
        QByteArray wire;
        QString sentFolder;
        QString subject;
        QString messageId;
        QString runId;
    };

    // A copy of a run written to tmp/ whose record is handed in and not yet waited for.
    struct Written {
        QString name;
        QString temp;
        QList<int> rows;
        Prepared prepared;
        RunDatabase::Ticket ticket = 0;
        std::shared_ptr<std::atomic<bool>> recorded;   // set once the record is committed
    };
    // A message is in Outbox/new: due now, its wire form kept while there is room.
    // written: it came from m_written through enterWritten().
    void entered(const QString &name, Prepared prepared, bool written = false);
    QString sub(const QString &name) const;
    QString statePath(const QString &id) const;
    QString sentFolderPath(const MimeMessage &message) const;
    void makeFolder(const QString &folder);
    std::optional<DeliveryState> readState(const QString &id) const;
    void writeState(const QString &id, const DeliveryState &state);
    void removeState(const QString &id);
    // Files the message and fills in its outcome; `settled` is set once the outcome is the server's
    // last word, before the message is filed.
    // `indexChange` is set to the change of the folder index the filing made.
    void file(Claim claim, const SubmitResult &result, const QDateTime &now, host::DeliveryOutcome &outcome,
              bool &settled, FolderIndex::Change &indexChange);
    FolderIndex::Change putBack(const Claim &claim, const DeliveryState &state);
    // File a message whose every recipient is done; when the store cannot be written the
    // message stays in flight with its state, and the next start files it. They return the
    // change of the folder index, to record with the outcome.
    FolderIndex::Change fileSent(const Claim &claim);
    FolderIndex::Change fileFailed(const Claim &claim, const QString &reply);
    FolderIndex::Change fileSentNow(const Claim &claim);
    FolderIndex::Change fileFailedNow(const Claim &claim, const QString &reply);
    void keepState(const Claim &claim);
    // Files a message found in flight whose state says every recipient is done.
    void fileSettled(const QString &name, const MimeMessage &message, const DeliveryState &state);
    // The index entry of a waiting message: "new/<id>" in the Outbox.
    static QString waitingName(const QString &id) { return QStringLiteral("new/") + id; }
    void loadWaiting();

    QString m_storeRoot;
    maildir::Sync m_sync;
    RunDatabase &m_runs;
    FolderIndex &m_index;
    RetryPolicy m_policy;

    mutable std::mutex m_mutex;               // guards the members below
    std::map<QString, QDateTime> m_waiting;   // by file name (= order queued): next attempt
    int m_inFlight = 0;                       // claimed and not yet settled
    std::map<QString, Prepared> m_prepared;   // by file name, for messages queued by this program
    std::deque<Written> m_written;            // in the order written
    int m_entering = 0;                       // taken from m_written by enterWritten(), not yet entered
    QString m_writeFault;                     // why a written copy did not enter, until enqueue() tells it
    int m_lanes = 0;                          // delivery lanes open
    std::atomic<quint64> m_enteredCount = 0;
    QSet<QString> m_madeFolders;   // sent-items folders known to exist
};

}   // namespace host::local
