#include "RowMatch.h"

#include "UnsubscribeToken.h"

#include "host/Error.h"

namespace inbox {

namespace {

// The row a token names, when its run's key verifies it.
std::optional<CopyRow> tokenRow(const QString &token, const SentCopies &copies)
{
    const QString runId = UnsubscribeToken::runOf(token);
    if (runId.isEmpty())
        return std::nullopt;
    const QByteArray key = copies.unsubscribeKey(runId);
    if (key.isEmpty())
        return std::nullopt;
    try {
        const std::optional<TokenRow> verified = UnsubscribeToken(key).verify(token);
        return verified ? copies.row(verified->runId, verified->row) : std::nullopt;
    } catch (const mm::Error &) {   // a damaged key verifies nothing
        return std::nullopt;
    }
}

// The rows the returned copy went to: by Message-ID, else by the token it carried.
QList<CopyRow> copyRows(const Reply &reply, const SentCopies &copies)
{
    QList<CopyRow> rows;
    for (const QString &id : reply.messageIds) {
        for (const CopyRow &row : copies.rowsOfCopy(id)) {
            if (!rows.contains(row))
                rows.append(row);
        }
    }
    if (rows.isEmpty() && !reply.token.isEmpty()) {
        if (const std::optional<CopyRow> row = tokenRow(reply.token, copies))
            rows.append(*row);
    }
    return rows;
}

// The row of `rows` a recipient named by a report is: the one with its address; when the
// report names none or a forwarded address, the copy's only row. When nothing of the copy came
// back, the newest copy to the address; a returned copy that is none of the runs' (the user's
// own mail to that address) is not taken for one.
std::optional<CopyRow> rowFor(const QString &address, const QList<CopyRow> &rows, const Reply &reply,
                              const SentCopies &copies)
{
    for (const CopyRow &row : rows) {
        if (row.address.compare(address, Qt::CaseInsensitive) == 0)
            return row;
    }
    if (rows.size() == 1)
        return rows.first();
    if (rows.isEmpty() && !address.isEmpty() && reply.messageIds.isEmpty() && reply.token.isEmpty())
        return copies.lastRowTo(address);
    return std::nullopt;
}

}   // namespace

QList<RowEvent> matchRows(const Reply &reply, const SentCopies &copies)
{
    QList<RowEvent> events;
    switch (reply.kind) {
    case ReplyKind::Bounce:
    case ReplyKind::Complaint: {
        const QList<CopyRow> rows = copyRows(reply, copies);
        for (const ReplyRecipient &recipient : reply.recipients) {
            const std::optional<CopyRow> row = rowFor(recipient.address, rows, reply, copies);
            if (!row)
                continue;
            RowEvent event;
            event.kind = reply.kind == ReplyKind::Complaint ? RowEvent::Kind::Complained
                : recipient.hard                            ? RowEvent::Kind::HardBounce
                                                            : RowEvent::Kind::SoftBounce;
            event.row = *row;
            event.status = recipient.status;
            event.words = recipient.diagnostic;
            const bool repeated = std::any_of(events.cbegin(), events.cend(),
                                              [&](const RowEvent &e) { return e.row == event.row; });
            if (!repeated)
                events.append(event);
        }
        break;
    }
    case ReplyKind::Unsubscribe: {
        std::optional<CopyRow> row;
        if (!reply.token.isEmpty())
            row = tokenRow(reply.token, copies);
        else if (!reply.from.isEmpty()) {
            row = copies.lastRowTo(reply.from);
        }
        if (row)
            events.append(RowEvent{RowEvent::Kind::Unsubscribed, *row, {}, {}});
        break;
    }
    case ReplyKind::Unrecognised:
    case ReplyKind::Delayed:
    case ReplyKind::AutoReply: break;
    }
    return events;
}

}   // namespace inbox
