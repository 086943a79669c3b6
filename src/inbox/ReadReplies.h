#pragma once

#include "Inbox.h"
#include "RowMatch.h"

#include <QList>
#include <QString>

namespace inbox {

// Where what the inbox says about rows goes: the store records it. Recording must be
// idempotent (a message read again after a crash records nothing new), and throws mm::Error
// when it cannot be written: the read then stops before that message and reads it next time.
class ReplyRecorder
{
public:
    virtual ~ReplyRecorder() = default;
    virtual void record(const QList<RowEvent> &events) = 0;
};

// What one read of the inbox found.
struct RepliesSummary {
    int read = 0;
    int hardBounces = 0;
    int softBounces = 0;
    int unsubscribed = 0;
    int complaints = 0;
    int autoReplies = 0;   // left alone
    int notOurs = 0;       // recognised, but about no copy of a run: left alone
    int moved = 0;
    InboxCursor cursor;   // to keep for the next read
    QString error;        // why it stopped early
    QString note;
};

// Reads what is new in the inbox, recognises each message, records what it means for the
// rows of the runs, and has the messages that were about a run's rows moved when the inbox is
// set to. Blocking: meant for a worker thread.
RepliesSummary readReplies(Inbox &inbox, const InboxCursor &cursor, const SentCopies &copies, ReplyRecorder &recorder);

}   // namespace inbox
