/*
 * Turns one read of an inbox into recorded row events and a tally. The lambda given to readNew()
 * recognises a message, matches it to the sent copies, records the events and answers whether the
 * message was about our rows. Bounces, unsubscribes and complaints are counted per event, not per
 * message: one message with two hard-bounce events adds two.
 */
#include "ReadReplies.h"

#include "Recognizer.h"

namespace inbox {

RepliesSummary readReplies(Inbox &inbox, const InboxCursor &cursor, const SentCopies &copies, ReplyRecorder &recorder)
{
    RepliesSummary summary;
    const ReadResult result = inbox.readNew(cursor, [&](const QByteArray &message) {
        const Reply reply = recognise(message);
        const QList<RowEvent> events = matchRows(reply, copies);
        // Without a matching row nothing is recorded; a message of unrecognised kind then shows up
        // in no counter but the inbox's own.
        if (events.isEmpty()) {
            if (reply.kind == ReplyKind::AutoReply)
                ++summary.autoReplies;
            else if (reply.kind != ReplyKind::Unrecognised)
                ++summary.notOurs;
            return Handled::Left;
        }
        recorder.record(events);   // before counting: a throw stops the read here
        for (const RowEvent &event : events) {
            switch (event.kind) {
            case RowEvent::Kind::HardBounce: ++summary.hardBounces; break;
            case RowEvent::Kind::SoftBounce: ++summary.softBounces; break;
            case RowEvent::Kind::Unsubscribed: ++summary.unsubscribed; break;
            case RowEvent::Kind::Complained: ++summary.complaints; break;
            }
        }
        return Handled::Recognised;
    });
    summary.read = result.read;
    summary.moved = result.moved;
    summary.cursor = result.cursor;
    summary.error = result.error;
    summary.note = result.note;
    return summary;
}

}   // namespace inbox
