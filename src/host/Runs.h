#pragma once

#include "Result.h"
#include "mm_hostapi_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The mailing runs of the store and the state of each of their rows, as the platform records
// them. Whoever starts a mailing creates its run; the store records every hand-over and every
// outcome of its copies where it happens. Windows and the command line only read.
namespace host {

// A row's state. The numbers are stored: never renumber.
enum class RowState {
    NotSent = 0,     // no copy was made for the row
    Handing = 1,     // its copy was being handed to the Outbox
    Queued = 2,      // its copy waits in the Outbox
    Deferred = 3,    // the server will be tried again (`nextAttempt`)
    Delivered = 4,   // the server took it
    Refused = 5,     // refused for good: filed in Failed with the reply
    InDoubt = 6,     // sent but no reply came: it may have arrived
    Discarded = 7,   // its copy was in doubt and the user discarded it
    // What came back to the sender later, read from the inbox:
    Bounced = 8,        // the copy came back undelivered (the reply holds the status code and the server's words)
    Unsubscribed = 9,   // the recipient asked to leave the list
    Complained = 10,    // the recipient reported the copy as spam (a provider's feedback loop)
    Suppressed = 11,    // left out of the run: the address was on the suppression list
};
inline constexpr int rowStateCount = 12;

// Why a row is in its state when no server reply says it. The numbers are stored.
enum class RowReason {
    None = 0,
    StoppedWhileHanding = 1,   // the program stopped while the copy was handed to the Outbox
    StoppedInFlight = 2,       // the program stopped while the copy was handed to the server
    NotQueued = 3,             // the Outbox could not take the copy (the reply says why)
    DiscardedByUser = 4,
    SentAgainByUser = 5,
    FoundAtStart = 6,         // the program stopped before it recorded this state; found from where the copy lies
    NoCopy = 7,               // no copy could be made for the row (the reply says why)
    HardBounce = 8,           // Bounced: the address is gone for good
    SoftBounce = 9,           // Bounced: for now (mailbox full, over quota)
    OnSuppressionList = 10,   // Suppressed (the reply holds what put the address on the list)
};

// Why an address is on the suppression list. The numbers are stored.
enum class SuppressionReason {
    Unsubscribed = 1,
    HardBounce = 2,
    SoftBounces = 3,   // bounced for now from several copies
    Complaint = 4,
    ByHand = 5,
};

// An address no run sends to.
struct Suppression {
    QString address;
    SuppressionReason reason = SuppressionReason::ByHand;
    QDateTime time;   // when it was added (UTC)
    QString runId;    // the run whose copy made it, when one did
    QString words;    // the server's words, or the note of whoever added it

    friend bool operator==(const Suppression &, const Suppression &) = default;
};

// A row that did not get its copy for sure: refused, in doubt, discarded, bounced or never sent.
inline bool failed(RowState state)
{
    return state == RowState::NotSent || state == RowState::Refused || state == RowState::InDoubt
        || state == RowState::Handing || state == RowState::Discarded || state == RowState::Bounced;
}

struct RunRow {
    int number = 0;   // 1-based, in send-list order
    QString address;
    RowState state = RowState::NotSent;
    RowReason reason = RowReason::None;
    QString messageId;       // of its copy
    QString reply;           // the server's reply
    QDateTime time;          // of the last change (UTC)
    QDateTime nextAttempt;   // Deferred
    QStringList cc;          // the Cc of its copy
    QStringList files;       // the row's own files its copy carried
};

struct RunCounts {
    int rows = 0;
    int notSent = 0;
    int waiting = 0;    // queued or deferred
    int deferred = 0;   // of those waiting, the ones the server was tried for and will be tried again
    int delivered = 0;
    int refused = 0;
    int inDoubt = 0;   // in doubt, being handed over, or discarded by the user
    int bounced = 0;
    int unsubscribed = 0;
    int complained = 0;
    int suppressed = 0;   // left out: on the suppression list
};

struct RunSummary {
    QString id;
    QDateTime created;   // UTC
    QString subject;
    QString templatePath;     // the message as it was sent
    bool discarded = false;   // the user chose not to send the rest
    QString lastEnd;          // why the last pass over the rows ended: empty while one goes on
    RunCounts counts;

    // Rows without a copy remain and the user has not discarded them.
    bool unfinished() const { return !discarded && counts.notSent > 0; }
};

// Which rows a read returns.
enum class RowFilter { All, Failed };

class MM_HOSTAPI_EXPORT RunStore
{
public:
    virtual ~RunStore();

    // A new run with a row per address, every row not sent except those whose address is on the
    // suppression list (suppressed); the caller saves the template at its templatePath before
    // any copy goes, and sends the rows rowsToContinue gives.
    virtual mm::Result<RunSummary> createRun(const QString &subject, const QStringList &addresses,
                                             const QJsonObject &request) = 0;
    // Why a pass over the rows ended. Throws mm::Error when it cannot be recorded.
    virtual void ended(const QString &runId, const QString &reason) = 0;
    // The user chose not to send the rest. Throws mm::Error when it cannot be recorded.
    virtual void discardRun(const QString &runId) = 0;
    // No copy could be made for these rows (the reason says why: a file of the row's own cannot
    // be read). They stay not sent, so a Continue tries them again. Throws mm::Error when it
    // cannot be recorded.
    virtual void noCopy(const QString &runId, const QList<int> &rows, const QString &reason) = 0;
    // Removes the run, its rows and its folder.
    virtual mm::Result<> deleteRun(const QString &runId) = 0;

    virtual std::optional<RunSummary> run(const QString &runId) = 0;
    // The counts alone: what a window reads after each delivery event.
    virtual RunCounts counts(const QString &runId) = 0;
    // The sender's send request, as it stored it; empty when the run is unknown.
    virtual QJsonObject request(const QString &runId) = 0;
    // Every run, newest first.
    virtual QList<RunSummary> runs() = 0;
    // Up to `count` rows of the filter with a number above `after`, in order.
    virtual QList<RunRow> rows(const QString &runId, RowFilter filter, int after, int count) = 0;
    // The 1-based rows a Continue sends: those without a copy and, with withInDoubt, those whose
    // copy may or may not have reached the server; at most `limit` (0: all).
    virtual QList<int> rowsToContinue(const QString &runId, bool withInDoubt, int limit = 0) = 0;
    // The entries of the suppression list for those of `addresses` it holds (compared without
    // case), in the order of `addresses`, each once.
    virtual QList<Suppression> suppressedAmong(const QStringList &addresses) = 0;
    // Marks the run's rows not sent yet whose address is on the suppression list as suppressed,
    // before a pass over them; returns how many it marked. Throws mm::Error when it cannot be
    // recorded.
    virtual int leaveOutSuppressed(const QString &runId) = 0;
    // The values of these rows as their list gave them (the address first), in this order, for
    // a run whose request holds no list: one written a batch at a time.
    virtual QList<QStringList> rowValues(const QString &runId, const QList<int> &rows) = 0;
};

}   // namespace host
