#pragma once

#include "Reply.h"

#include <QList>
#include <QString>

#include <optional>

namespace inbox {

// A row of a mailing run that got a copy.
struct CopyRow {
    QString runId;
    int row = 0;   // 1-based send-list row
    QString address;

    friend bool operator==(const CopyRow &, const CopyRow &) = default;
};

// What the store knows of the copies it sent, asked by the matcher.
class SentCopies
{
public:
    virtual ~SentCopies() = default;
    // The rows a copy with this Message-ID (no "<>") went to: one, or a BCC pack's rows.
    virtual QList<CopyRow> rowsOfCopy(const QString &messageId) const = 0;
    // A row of a run, when the run exists and has it.
    virtual std::optional<CopyRow> row(const QString &runId, int row) const = 0;
    // The newest row of any run that got a copy at this address (compared without case).
    virtual std::optional<CopyRow> lastRowTo(const QString &address) const = 0;
    // The key a run's unsubscribe tokens were made with; empty when the run has none.
    virtual QByteArray unsubscribeKey(const QString &runId) const = 0;
};

// What a recognised message means for one row.
struct RowEvent {
    enum class Kind { HardBounce, SoftBounce, Unsubscribed, Complained };
    Kind kind = Kind::HardBounce;
    CopyRow row;
    QString status;   // bounces: "5.1.1"
    QString words;    // the server's diagnostic, or what the report said

    friend bool operator==(const RowEvent &, const RowEvent &) = default;
};

// The rows a recognised message is about. Bounces and complaints: by the returned copy's
// Message-ID (or verified token) and the failed recipient; with nothing returned, the newest
// copy to the failed address. Unsubscribe requests: by a token that verifies under its run's
// key; without a token, by the sender's address only when it got a copy. A forged or damaged
// token matches nothing. Automatic replies and anything unrecognised match nothing.
QList<RowEvent> matchRows(const Reply &reply, const SentCopies &copies);

}   // namespace inbox
