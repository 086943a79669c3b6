#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What became of a submitted message: the host delivers in the background and tells each
// outcome as it happens.
namespace host {

// One recipient the server did not take, with its reply.
struct RecipientReply {
    QString address;
    QString reply;

    friend bool operator==(const RecipientReply &, const RecipientReply &) = default;
};

struct DeliveryOutcome {
    enum class Kind {
        Delivered,   // every recipient is done: taken, or refused for good (listed in `refused`)
        Refused,     // the message was refused for good and filed as failed
        Deferred,    // not yet or not for every recipient: tried again at `nextAttempt`
        InDoubt,     // sent, but no reply came: it may have arrived; sent again only by the user
    };
    Kind kind = Kind::Delivered;
    QString id;          // the message's name in the Outbox
    QString messageId;   // its Message-ID header
    QString runId;       // the mailing run it is a copy of (its X-Corvane-Run header); empty when none
    QString subject;
    QString reply;                   // the server's last reply, or what went wrong
    QStringList delivered;           // recipients taken by this attempt
    QList<RecipientReply> refused;   // recipients refused for good by this attempt
    QStringList waiting;             // recipients still to go (Deferred)
    QDateTime nextAttempt;           // Deferred
};

}   // namespace host
