#include "Outbox.h"

#include "LocalMailItem.h"

#include "MimeMessage.h"
#include "RunDatabase.h"
#include "Transport.h"
#include "host/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

const QString inFlightDir = u".inflight"_s;
const QString inDoubtDir = u".indoubt"_s;
const QString stateDir = u".state"_s;
const QString defaultSentFolder = u"Sent Items"_s;
// Messages queued by this program keep their wire form in memory up to this many, so a long
// queue behind a slow server does not hold every copy twice.
constexpr size_t maxPrepared = 2000;
// Copies written and not yet recorded at most; then the sender records them itself.
constexpr size_t maxWritten = 64;

// Turns an error result into an exception, so the filing steps can run in sequence and settle has
// a single failure path to handle.
void check(const mm::Result<> &result)
{
    if (!result)
        throw mm::Error(result.error());
}

// A message id is a bare file name; anything else never reaches a path.
bool isPlainName(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'/') && id != u"."_s && id != u".."_s;
}

// Makes the subject fit for an error text, where a message without one still needs something to be
// called by.
QString describe(const QString &subject)
{
    return subject.isEmpty() ? u"(no subject)"_s : u"\"%1\""_s.arg(subject);
}

// Keeps the order of `all` and compares without regard to case: ["a@x", "b@x"] without ["A@x"]
// gives ["b@x"]. The case matters because a reply or a saved state may spell an address
// differently from the envelope.
QStringList without(const QStringList &all, const QStringList &done)
{
    QStringList rest;
    for (const QString &address : all) {
        if (!done.contains(address, Qt::CaseInsensitive))
            rest.append(address);
    }
    return rest;
}

QStringList addresses(const QList<RecipientReply> &replies)
{
    QStringList list;
    for (const RecipientReply &reply : replies)
        list.append(reply.address);
    return list;
}

// Only 452 "too many recipients" asks for the rest at once, in a further transaction.
bool onlyTooManyRecipients(const QList<RecipientReply> &deferred)
{
    // An empty list gives true: nobody was deferred, so whoever is left was merely cut off by the
    // recipient limit of the claim. A single 451 among several 452 replies gives false, and then
    // the whole rest waits for the back-off.
    return std::all_of(deferred.begin(), deferred.end(),
                       [](const RecipientReply &reply) { return reply.reply.startsWith(u"452"_s); });
}

// The keys have to match those in fromJson, and files written by an earlier run are read with them
// too. An invalid date survives the round trip as invalid, which keeps "at once" for nextAttempt
// across a restart.
QJsonObject toJson(const DeliveryState &state)
{
    QJsonArray refused;
    for (const RecipientReply &reply : state.refused)
        refused.append(QJsonObject{{u"address"_s, reply.address}, {u"reply"_s, reply.reply}});
    return QJsonObject{
        {u"attempts"_s, state.attempts},
        {u"firstFailure"_s, state.firstFailure.toString(Qt::ISODateWithMs)},
        {u"nextAttempt"_s, state.nextAttempt.toString(Qt::ISODateWithMs)},
        {u"lastReply"_s, state.lastReply},
        {u"done"_s, QJsonArray::fromStringList(state.done)},
        {u"refused"_s, refused},
        {u"inDoubtReason"_s, state.inDoubtReason},
        {u"inDoubtSince"_s, state.inDoubtSince.toString(Qt::ISODateWithMs)},
    };
}

// A missing or mistyped key reads as zero, empty or an invalid date instead of failing, so a
// damaged state file acts like that of a message never tried.
DeliveryState fromJson(const QJsonObject &object)
{
    DeliveryState state;
    state.attempts = object.value(u"attempts"_s).toInt();
    state.firstFailure = QDateTime::fromString(object.value(u"firstFailure"_s).toString(), Qt::ISODateWithMs);
    state.nextAttempt = QDateTime::fromString(object.value(u"nextAttempt"_s).toString(), Qt::ISODateWithMs);
    state.lastReply = object.value(u"lastReply"_s).toString();
    for (const auto &value : object.value(u"done"_s).toArray())
        state.done.append(value.toString());
    for (const auto &value : object.value(u"refused"_s).toArray()) {
        const QJsonObject entry = value.toObject();
        state.refused.append({entry.value(u"address"_s).toString(), entry.value(u"reply"_s).toString()});
    }
    state.inDoubtReason = object.value(u"inDoubtReason"_s).toString();
    state.inDoubtSince = QDateTime::fromString(object.value(u"inDoubtSince"_s).toString(), Qt::ISODateWithMs);
    return state;
}

}   // namespace

// With the defaults, attempts 1, 2 and 3 give 60, 120 and 240 seconds; attempt 7 reaches 3840 and
// is cut to 3600. Zero attempts give the first delay as well. The loop stops once the cap is
// reached, so a large attempt count cannot overflow the delay.
int RetryPolicy::delayAfter(int attempts) const
{
    qint64 delay = firstDelaySeconds;
    for (int i = 1; i < attempts && delay < maxDelaySeconds; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, maxDelaySeconds));
}

Outbox::Outbox(QString storeRoot, maildir::Sync sync, RunDatabase &runs, FolderIndex &index, RetryPolicy policy)
    : m_storeRoot(std::move(storeRoot)), m_sync(sync), m_runs(runs), m_index(index), m_policy(policy)
{
    QDir().mkpath(sub(inFlightDir));
    QDir().mkpath(sub(inDoubtDir));
    QDir().mkpath(sub(stateDir));
    loadWaiting();
}

Outbox::~Outbox()
{
    enterWritten();
}

QString Outbox::path() const
{
    return QDir(m_storeRoot).filePath(u"Outbox"_s);
}

QString Outbox::sub(const QString &name) const
{
    return QDir(path()).filePath(name);
}

QString Outbox::statePath(const QString &id) const
{
    return QDir(sub(stateDir)).filePath(id + u".json"_s);
}

// Runs in the constructor only, before another thread can know the object, so it takes no lock.
void Outbox::loadWaiting()
{
    for (const QString &file : maildir::messageFiles(path())) {
        const QString id = QFileInfo(file).fileName();
        const auto state = readState(id);
        // Without a state file the invalid date makes the message due at once; with one, the
        // back-off of the earlier run still holds.
        m_waiting[id] = state ? state->nextAttempt : QDateTime();
    }
}

std::optional<DeliveryState> Outbox::readState(const QString &id) const
{
    return readStateFile(path(), id);
}

std::optional<DeliveryState> Outbox::readStateFile(const QString &outboxPath, const QString &id)
{
    QFile file(QDir(outboxPath).filePath(stateDir + u'/' + id + u".json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

// QSaveFile writes to a temporary file and replaces the old one on commit, so a kill leaves either
// the former state or the new one, not half of it. Throws when any of the steps fails.
void Outbox::writeState(const QString &id, const DeliveryState &state)
{
    QSaveFile file(statePath(id));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(toJson(state)).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        throw mm::Error(u"The delivery state of %1 cannot be written: %2"_s.arg(id, file.errorString()));
}

void Outbox::removeState(const QString &id)
{
    QFile::remove(statePath(id));
}

mm::Result<> Outbox::enqueue(const MimeMessage &message, const QList<int> &runRows, const QJsonObject &details)
{
    {   // a copy written earlier could not be recorded: the store's database cannot be written
        const std::lock_guard lock(m_mutex);
        if (!m_writeFault.isEmpty())
            return mm::ResultError{std::exchange(m_writeFault, QString())};
    }
    const QString name = maildir::uniqueName();
    const QByteArray bytes = message.toBytes();
    Prepared prepared{message.envelope(), MimeMessage::wireForm(bytes), sentFolderPath(message),
                      message.subject(),  message.messageId(),          message.header(runHeader)};
    const auto entry = [&](const QString &file) {
        return m_index.put(FolderIndex::entryOf(message, outboxFolder, waitingName(name), file, bytes.size()));
    };
    if (prepared.runId.isEmpty() || runRows.isEmpty()) {
        const auto stored = maildir::store(path(), u"new"_s, name, bytes, m_sync);
        if (!stored)
            return mm::ResultError{stored.error()};
        try {
            m_index.apply(entry(*stored));
        } catch (const mm::Error &) {   // the message waits all the same; the next start lists it
        }
        entered(name, std::move(prepared));
        return {};
    }
    // A copy of a run enters the Outbox only once its rows say queued, in one record with its
    // entry in the folder index made while it lies complete in tmp/: no copy waits there without
    // its rows, and a kill between the two leaves a complete copy in tmp/ that the next start
    // moves in. While delivery lanes are open the record is committed and the copy moved in by
    // the next lane that looks for work (or a later enqueue), so the sender does not wait for it.
    const auto temp = maildir::writeTemp(path(), name, bytes, m_sync);
    if (!temp) {
        try {
            m_runs.notQueued(prepared.runId, runRows, temp.error());
        } catch (const mm::Error &) {   // its rows stay unsent all the same
        }
        return mm::ResultError{temp.error()};
    }
    Written copy{name, *temp, runRows, std::move(prepared), 0, std::make_shared<std::atomic<bool>>(false)};
    copy.ticket = m_runs.queuing(copy.prepared.runId, runRows, name, copy.prepared.messageId, details, entry(*temp),
                                 [recorded = copy.recorded] { *recorded = true; });
    bool now = false;
    {
        const std::lock_guard lock(m_mutex);
        m_written.push_back(std::move(copy));
        now = m_lanes == 0 || m_written.size() >= maxWritten;
    }
    if (!now)
        return {};
    enterWritten();
    const std::lock_guard lock(m_mutex);
    if (!m_writeFault.isEmpty())
        return mm::ResultError{std::exchange(m_writeFault, QString())};
    return {};
}

void Outbox::enterWritten()
{
    std::deque<Written> batch;
    {
        const std::lock_guard lock(m_mutex);
        batch.swap(m_written);
        m_entering += int(batch.size());
    }
    for (Written &copy : batch) {
        QString fault;
        try {
            m_runs.waitFor(copy.ticket);
        } catch (const mm::Error &error) {
            fault = error.description();
        }
        const bool recorded = *copy.recorded;
        if (recorded) {
            const auto moved = maildir::move(copy.temp, QDir(path()).filePath(u"new/"_s + copy.name), m_sync);
            if (moved) {
                entered(copy.name, std::move(copy.prepared), true);
                continue;
            }
            fault = moved.error();
        } else if (fault.isEmpty()) {
            fault = u"The store's database did not record the copy %1."_s.arg(copy.name);
        }
        try {   // its rows get no copy
            m_runs.notQueued(copy.prepared.runId, copy.rows, fault,
                             recorded ? m_index.remove(outboxFolder, waitingName(copy.name)) : FolderIndex::Change());
            QFile::remove(copy.temp);
        } catch (const mm::Error &) {
            if (!recorded)
                QFile::remove(copy.temp);
            // else left in tmp/ as its rows say queued: the next start moves it in
        }
        const std::lock_guard lock(m_mutex);
        --m_entering;
        if (m_writeFault.isEmpty())
            m_writeFault = fault;
    }
}

void Outbox::entered(const QString &name, Prepared prepared, bool written)
{
    const std::lock_guard lock(m_mutex);
    if (m_prepared.size() < maxPrepared)
        m_prepared[name] = std::move(prepared);
    m_waiting[name] = QDateTime();
    if (written) {
        --m_entering;
        ++m_enteredCount;
    }
}

void Outbox::laneOpened()
{
    const std::lock_guard lock(m_mutex);
    ++m_lanes;
}

void Outbox::laneClosed()
{
    {
        const std::lock_guard lock(m_mutex);
        if (--m_lanes > 0)
            return;
    }
    enterWritten();   // no lane is left to do it
}

bool Outbox::entering() const
{
    const std::lock_guard lock(m_mutex);
    return !m_written.empty() || m_entering > 0;
}

// The set spares a create() for each sent message. A folder enters it only after create()
// succeeded, so a failed one is tried again next time; writable() also uses the set to know which
// folders to probe. The lock is dropped during the disk work.
void Outbox::makeFolder(const QString &folder)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_madeFolders.contains(folder))
            return;
    }
    check(maildir::create(folder));
    const std::lock_guard lock(m_mutex);
    m_madeFolders.insert(folder);
}

int Outbox::waitingCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_waiting.size()) + m_inFlight + int(m_written.size()) + m_entering;
}

// Changes only the queue in memory. The state files keep their nextAttempt, so after a restart the
// old waiting times apply again.
void Outbox::retryNow()
{
    const std::lock_guard lock(m_mutex);
    for (auto &entry : m_waiting)
        entry.second = QDateTime();
}

int Outbox::inFlightCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_inFlight;
}

QDateTime Outbox::nextDue() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_written.empty())   // entered by the next claim
        return QDateTime::fromMSecsSinceEpoch(0);
    QDateTime earliest;
    for (const auto &[id, next] : m_waiting) {
        if (!next.isValid())
            return QDateTime::fromMSecsSinceEpoch(0);
        if (!earliest.isValid() || next < earliest)
            earliest = next;
    }
    return earliest;
}

std::optional<Outbox::Claim> Outbox::claimNext(const QDateTime &now, int maxRecipients)
{
    for (;;) {
        QString id;
        std::optional<Prepared> prepared;
        {
            std::unique_lock lock(m_mutex);
            const auto due = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto &entry) {
                return !entry.second.isValid() || entry.second <= now;
            });
            if (due == m_waiting.end() && m_written.empty())
                return std::nullopt;
            if (due == m_waiting.end()) {   // copies written meanwhile: recorded and moved in by this lane
                lock.unlock();
                enterWritten();
                continue;
            }
            id = due->first;
            m_waiting.erase(due);
            ++m_inFlight;
            if (const auto cached = m_prepared.find(id); cached != m_prepared.end()) {
                prepared = std::move(cached->second);
                m_prepared.erase(cached);
            }
        }
        const QString waitingFile = QDir(path()).filePath(u"new/"_s + id);
        Claim claim;
        claim.id = id;
        claim.stateFile = !prepared;   // a copy queued by this program has none before its first attempt
        if (claim.stateFile)
            claim.state = readState(id).value_or(DeliveryState());
        if (prepared) {
            claim.envelope = std::move(prepared->envelope);
            claim.wire = std::move(prepared->wire);
            claim.sentFolder = std::move(prepared->sentFolder);
            claim.subject = std::move(prepared->subject);
            claim.messageId = std::move(prepared->messageId);
            claim.runId = std::move(prepared->runId);
        } else {   // queued by an earlier run: read it back
            auto parsed = MimeMessage::readFile(waitingFile);
            if (!parsed) {   // not a message we can read (or deleted meanwhile): to Failed as it is
                if (handOver(claim)) {
                    host::DeliveryOutcome outcome;
                    outcome.kind = host::DeliveryOutcome::Kind::Refused;
                    outcome.id = id;
                    outcome.reply = u"%1: %2"_s.arg(id, parsed.error());
                    const FolderIndex::Change filed = fileFailed(claim, outcome.reply);
                    try {
                        m_runs.outcome(outcome, RowReason::None, filed);
                    } catch (const mm::Error &) {   // the next start settles its rows from the Failed folder
                    }
                }
                const std::lock_guard lock(m_mutex);
                --m_inFlight;
                continue;
            }
            claim.envelope = parsed->envelope();
            claim.wire = parsed->wireBytes();
            claim.sentFolder = sentFolderPath(*parsed);
            claim.subject = parsed->subject();
            claim.messageId = parsed->messageId();
            claim.runId = parsed->header(runHeader);
        }
        claim.allRecipients = claim.envelope.recipients;
        claim.envelope.recipients = without(claim.envelope.recipients, claim.state.done);
        if (maxRecipients > 0 && claim.envelope.recipients.size() > maxRecipients)
            claim.envelope.recipients = claim.envelope.recipients.mid(0, maxRecipients);
        return claim;
    }
}

// The move doubles as the test whether the message still exists: discard deletes it from
// Outbox/new, and then the move fails. A void claim has already been taken off m_inFlight here and
// must not go to settle or release.
bool Outbox::handOver(Claim &claim)
{
    claim.handedOver = maildir::move(QDir(path()).filePath(u"new/"_s + claim.id),
                                     QDir(sub(inFlightDir)).filePath(claim.id), m_sync)
                           .ok();
    if (!claim.handedOver) {   // discarded by the user meanwhile
        const std::lock_guard lock(m_mutex);
        --m_inFlight;
    }
    return claim.handedOver;
}

// Works for a claim before and after handOver; only the latter has a file to move back. No state
// is written, so a hold like this counts neither as an attempt nor as a failure.
void Outbox::release(const Claim &claim)
{
    if (claim.handedOver) {
        check(maildir::move(QDir(sub(inFlightDir)).filePath(claim.id), QDir(path()).filePath(u"new/"_s + claim.id),
                            m_sync));
    }
    const std::lock_guard lock(m_mutex);
    m_waiting[claim.id] = claim.state.nextAttempt;
    --m_inFlight;
}

FolderIndex::Change Outbox::putBack(const Claim &claim, const DeliveryState &state)
{
    // The state goes first: a kill between the two steps leaves the message in flight (found
    // in doubt at the next start) with a state that already knows who has it.
    writeState(claim.id, state);
    check(
        maildir::move(QDir(sub(inFlightDir)).filePath(claim.id), QDir(path()).filePath(u"new/"_s + claim.id), m_sync));
    const std::lock_guard lock(m_mutex);
    m_waiting[claim.id] = state.nextAttempt;
    --m_inFlight;
    return m_index.setState(outboxFolder, waitingName(claim.id), FolderIndex::stateOf(state), state.nextAttempt);
}

host::DeliveryOutcome Outbox::settle(Claim claim, const SubmitResult &result, const QDateTime &now)
{
    host::DeliveryOutcome outcome;
    bool settled = false;   // the server's last word on every recipient is known
    FolderIndex::Change indexChange;
    try {
        file(std::move(claim), result, now, outcome, settled, indexChange);
    } catch (const mm::Error &) {
        // The message stays in flight, its state saying who has it: the next start files it,
        // or sets it in doubt. What the server said is recorded now, when it can be.
        {
            const std::lock_guard lock(m_mutex);
            --m_inFlight;
        }
        try {
            if (settled)
                m_runs.outcome(outcome);
        } catch (const mm::Error &) {   // the store cannot be written at all: the next start records it
        }
        throw;
    }
    if (outcome.kind != host::DeliveryOutcome::Kind::Deferred) {   // a deferred one is counted as waiting again
        const std::lock_guard lock(m_mutex);
        --m_inFlight;
    }
    m_runs.outcome(outcome, RowReason::None, indexChange);   // unrecorded, the next start settles the row
    return outcome;
}

void Outbox::file(Claim claim, const SubmitResult &result, const QDateTime &now, host::DeliveryOutcome &outcome,
                  bool &settled, FolderIndex::Change &indexChange)
{
    using Kind = host::DeliveryOutcome::Kind;
    using Status = SubmitResult::Status;
    outcome.id = claim.id;
    outcome.messageId = claim.messageId;
    outcome.runId = claim.runId;
    outcome.subject = claim.subject;
    outcome.reply = result.reply;
    outcome.refused = result.refused;

    DeliveryState state = claim.state;
    state.refused += result.refused;
    state.done += addresses(result.refused);
    if (claim.allRecipients.isEmpty()) {
        outcome.kind = Kind::Refused;
        outcome.reply = u"the message has no recipients"_s;
        settled = true;
        indexChange = fileFailed(claim, outcome.reply);
        return;
    }

    switch (result.status) {
    case Status::Accepted: {
        outcome.delivered = without(without(claim.envelope.recipients, addresses(result.refused)),
                                    addresses(result.deferred));
        state.done += outcome.delivered;
        break;
    }
    case Status::PermanentFailure:
        for (const QString &address : claim.envelope.recipients) {
            if (!state.done.contains(address, Qt::CaseInsensitive)) {
                state.refused.append({address, result.reply});
                outcome.refused.append({address, result.reply});
                state.done.append(address);
            }
        }
        break;
    case Status::InDoubt:
        state.inDoubtReason = result.reply;
        state.inDoubtSince = now;
        writeState(claim.id, state);
        check(
            maildir::move(QDir(sub(inFlightDir)).filePath(claim.id), QDir(sub(inDoubtDir)).filePath(claim.id), m_sync));
        indexChange = m_index.move(outboxFolder, waitingName(claim.id), inDoubtFolder, claim.id,
                                   FolderIndex::stateOf(state), now);
        outcome.kind = Kind::InDoubt;
        return;
    case Status::TransientFailure:
    case Status::AuthenticationFailure:
    case Status::Untrusted: break;
    }

    claim.state = state;
    const QStringList &all = claim.allRecipients;
    const QStringList rest = without(all, state.done);
    if (rest.isEmpty()) {
        const bool anyTaken = addresses(state.refused).size() < all.size();
        outcome.kind = anyTaken ? Kind::Delivered : Kind::Refused;
        settled = true;
        indexChange = anyTaken
            ? fileSent(claim)
            : fileFailed(claim, result.reply.isEmpty() ? state.refused.value(0).reply : result.reply);
        return;
    }

    // Recipients still to go: at once when the server only limited the recipients of one
    // transaction (or a throttle did), else after the back-off.
    const bool progress = result.status == Status::Accepted && onlyTooManyRecipients(result.deferred);
    if (progress) {
        state.nextAttempt = QDateTime();
    } else {
        if (result.status != Status::AuthenticationFailure)
            ++state.attempts;
        if (!state.firstFailure.isValid())
            state.firstFailure = now;
        state.lastReply = result.reply;
        if (state.firstFailure.secsTo(now) >= m_policy.giveUpSeconds) {
            const QString reply = u"Given up after %1 attempts: %2"_s.arg(state.attempts).arg(result.reply);
            for (const QString &address : rest) {
                state.refused.append({address, reply});
                outcome.refused.append({address, reply});
            }
            state.done += rest;
            claim.state = state;
            const bool anyTaken = addresses(state.refused).size() < all.size();
            outcome.kind = anyTaken ? Kind::Delivered : Kind::Refused;
            outcome.reply = reply;
            settled = true;
            indexChange = anyTaken ? fileSent(claim) : fileFailed(claim, reply);
            return;
        }
        state.nextAttempt = now.addSecs(m_policy.delayAfter(std::max(state.attempts, 1)));
    }
    indexChange = putBack(claim, state);
    outcome.kind = Kind::Deferred;
    outcome.waiting = rest;
    outcome.nextAttempt = state.nextAttempt.isValid() ? state.nextAttempt : now;
}

FolderIndex::Change Outbox::fileSent(const Claim &claim)
{
    try {
        return fileSentNow(claim);
    } catch (const mm::Error &) {
        keepState(claim);
        throw;
    }
}

// Swallows its own failure, so the caller can rethrow the error that stopped the filing.
void Outbox::keepState(const Claim &claim)
{
    try {
        writeState(claim.id, claim.state);
    } catch (const mm::Error &) {   // without it the next start sets the message in doubt
    }
}

FolderIndex::Change Outbox::fileSentNow(const Claim &claim)
{
    const QString inFlight = QDir(sub(inFlightDir)).filePath(claim.id);
    try {
        makeFolder(claim.sentFolder);
    } catch (const mm::Error &error) {
        throw mm::Error(
            u"The message %1 was sent but cannot be filed: %2"_s.arg(describe(claim.subject), error.description()));
    }
    const QString name = u"cur/"_s + claim.id + u":2,S"_s;
    const QString target = QDir(claim.sentFolder).filePath(name);
    QString refusedText;
    qint64 size = -1;   // moved as it is
    if (claim.state.refused.isEmpty()) {
        check(maildir::move(inFlight, target, m_sync));
    } else {   // the sent copy says who did not get it
        auto read = MimeMessage::readFile(inFlight);
        if (!read)
            throw mm::Error(read.error());
        MimeMessage message = std::move(read).value();
        QStringList refused;
        for (const RecipientReply &reply : claim.state.refused)
            refused.append(u"%1: %2"_s.arg(reply.address, reply.reply));
        message.setHeader(refusedHeader, refused.join(u"; "_s));
        refusedText = message.header(refusedHeader);
        const QByteArray bytes = message.toBytes();
        size = bytes.size();
        const auto stored = maildir::store(claim.sentFolder, u"cur"_s, claim.id + u":2,S"_s, bytes, m_sync);
        if (!stored)
            throw mm::Error(stored.error());
        QFile::remove(inFlight);
    }
    if (claim.stateFile)
        removeState(claim.id);
    return m_index.move(outboxFolder, waitingName(claim.id), QDir(m_storeRoot).relativeFilePath(claim.sentFolder), name,
                        FolderIndex::sentState(refusedText), {}, size);
}

FolderIndex::Change Outbox::fileFailed(const Claim &claim, const QString &reply)
{
    try {
        return fileFailedNow(claim, reply);
    } catch (const mm::Error &) {
        keepState(claim);
        throw;
    }
}

FolderIndex::Change Outbox::fileFailedNow(const Claim &claim, const QString &reply)
{
    const QString inFlight = QDir(sub(inFlightDir)).filePath(claim.id);
    QByteArray bytes;
    QString failure = reply;
    if (auto read = MimeMessage::readFile(inFlight)) {
        MimeMessage message = std::move(read).value();
        message.setHeader(failureHeader, reply);
        failure = message.header(failureHeader);   // as a later read of the file gives it
        bytes = message.toBytes();
    } else {
        QFile original(inFlight);
        if (original.open(QIODevice::ReadOnly))
            bytes = original.readAll();
    }
    const QString failed = QDir(m_storeRoot).filePath(u"Failed"_s);
    check(maildir::create(failed));
    const auto stored = maildir::store(failed, u"cur"_s, claim.id + u":2,"_s, bytes, m_sync);
    if (!stored)
        throw mm::Error(stored.error());
    QFile::remove(inFlight);
    if (claim.stateFile)
        removeState(claim.id);
    return m_index.move(outboxFolder, waitingName(claim.id), failedFolder, u"cur/"_s + claim.id + u":2,"_s,
                        FolderIndex::failedState(failure), {}, bytes.size());
}

// The folder name comes from a header of the message and becomes part of a path, so each part is
// checked: "Sent Items/June" is taken, while "../June", "/June" and "a//b" fall back to the
// default folder. Names with a leading dot are turned down as well.
QString Outbox::sentFolderPath(const MimeMessage &message) const
{
    const QString wanted = message.header(sentFolderHeader);
    const QStringList parts = wanted.split(u'/');
    const bool safe = !wanted.isEmpty() && std::none_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.isEmpty() || part == u"."_s || part == u".."_s || part.startsWith(u'.');
    });
    return QDir(m_storeRoot).filePath(safe ? wanted : defaultSentFolder);
}

int Outbox::recoverInFlight(const QDateTime &now, QStringList *problems)
{
    const auto problem = [problems](const QString &text) {
        if (problems)
            problems->append(text);
    };
    const QDir inFlight(sub(inFlightDir));
    const QDir failed(QDir(m_storeRoot).filePath(u"Failed/cur"_s));
    const QStringList names = inFlight.entryList(QDir::Files);
    int moved = 0;
    for (const QString &name : names) {
        try {
            host::DeliveryOutcome outcome;
            outcome.id = name;
            if (failed.exists(name + u":2,"_s)) {   // already filed as refused before the program stopped
                QFile::remove(inFlight.filePath(name));
                removeState(name);
                continue;   // its rows are settled below from where the file lies
            }
            const auto message = MimeMessage::readFile(inFlight.filePath(name));
            if (message && QFileInfo::exists(QDir(sentFolderPath(*message)).filePath(u"cur/"_s + name + u":2,S"_s))) {
                // filed as sent (with the refused recipients noted) but not yet removed here
                QFile::remove(inFlight.filePath(name));
                removeState(name);
                continue;
            }
            const std::optional<DeliveryState> kept = readState(name);
            if (message && kept && without(message->envelope().recipients, kept->done).isEmpty()) {
                fileSettled(name, *message, *kept);   // the server's word was known; the store could not file it
                continue;
            }
            DeliveryState state = kept.value_or(DeliveryState());
            state.inDoubtReason = u"The program stopped while the message was being handed to the server."_s;
            state.inDoubtSince = now;
            writeState(name, state);
            check(maildir::move(inFlight.filePath(name), QDir(sub(inDoubtDir)).filePath(name), m_sync));
            ++moved;
            outcome.kind = host::DeliveryOutcome::Kind::InDoubt;
            outcome.reply = state.lastReply;
            m_runs.outcome(
                outcome, RowReason::StoppedInFlight,
                m_index.move(outboxFolder, waitingName(name), inDoubtFolder, name, FolderIndex::stateOf(state), now));
        } catch (const mm::Error &error) {
            problem(u"The message %1 left in flight cannot be set aside: %2"_s.arg(name, error.description()));
        }
    }
    // A copy recorded as queued that the stopped program had not yet moved in from tmp/ is
    // complete there: it enters the Outbox now. Any other file there was never queued.
    const QDir temp(sub(u"tmp"_s));
    for (const QString &name : temp.entryList(QDir::Files)) {
        try {
            if (m_runs.rowsOfFile(name).isEmpty()) {
                QFile::remove(temp.filePath(name));
                continue;
            }
            check(maildir::move(temp.filePath(name), QDir(path()).filePath(u"new/"_s + name), m_sync));
            const std::lock_guard lock(m_mutex);
            m_waiting[name] = QDateTime();
        } catch (const mm::Error &error) {
            problem(u"The message %1 cannot be moved into the Outbox: %2"_s.arg(name, error.description()));
        }
    }
    try {
        const QDir waiting(QDir(path()).filePath(u"new"_s));
        const QDir inDoubt(sub(inDoubtDir));
        m_runs.reconcile([&](const QString &file) {
            if (waiting.exists(file))
                return RunDatabase::Found::Waiting;
            if (inDoubt.exists(file) || inFlight.exists(file))
                return RunDatabase::Found::InDoubt;
            if (failed.exists(file + u":2,"_s))
                return RunDatabase::Found::Failed;
            return RunDatabase::Found::Gone;
        });
    } catch (const mm::Error &error) {
        problem(u"The states of the mailing runs cannot be brought up to date: %1"_s.arg(error.description()));
    }
    return moved;
}

void Outbox::fileSettled(const QString &name, const MimeMessage &message, const DeliveryState &state)
{
    Claim claim;
    claim.id = name;
    claim.state = state;
    claim.sentFolder = sentFolderPath(message);
    claim.subject = message.subject();
    host::DeliveryOutcome outcome;
    outcome.id = name;
    outcome.messageId = message.messageId();
    outcome.runId = message.header(runHeader);
    outcome.refused = state.refused;
    const bool anyTaken = addresses(state.refused).size() < message.envelope().recipients.size();
    outcome.kind = anyTaken ? host::DeliveryOutcome::Kind::Delivered : host::DeliveryOutcome::Kind::Refused;
    outcome.reply = anyTaken ? QString() : state.refused.value(0).reply;
    const FolderIndex::Change filed = anyTaken ? fileSent(claim) : fileFailed(claim, outcome.reply);
    m_runs.outcome(outcome, RowReason::FoundAtStart, filed);
}

// Tries real writes and stops at the first that fails. The folder set is copied under the lock, so
// the disk work does not hold up deliveries.
mm::Result<> Outbox::writable()
{
    QStringList folders{path(), QDir(m_storeRoot).filePath(u"Failed"_s)};
    {
        const std::lock_guard lock(m_mutex);
        for (const QString &folder : std::as_const(m_madeFolders))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders)) {
        const auto probe = maildir::store(folder, u"cur"_s, u".probe"_s, QByteArray("probe"), m_sync);
        if (!probe)
            return mm::ResultError{probe.error()};
        QFile::remove(probe.value());
    }
    try {
        m_runs.probe();
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
    return {};
}

// Reads the folder and not m_waiting, so a message that is claimed but not yet handed over is
// listed too. One that cannot be parsed appears without subject and recipients, which still gives
// the user an id to discard.
QList<Outbox::Listed> Outbox::waiting() const
{
    QList<Listed> list;
    for (const QString &file : maildir::messageFiles(path())) {
        const QString id = QFileInfo(file).fileName();
        Listed entry{id, {}, {}, QFileInfo(file).lastModified(), readState(id).value_or(DeliveryState())};
        if (const auto message = MimeMessage::readFile(file)) {
            entry.subject = message->subject();
            entry.recipients = without(message->envelope().recipients, entry.state.done);
        }
        list.append(entry);
    }
    return list;
}

QList<Outbox::Listed> Outbox::inDoubt() const
{
    QList<Listed> list;
    const QDir dir(sub(inDoubtDir));
    // Sorted by file name, which puts the messages in the order they were queued.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        Listed entry{
            name, {}, {}, QFileInfo(dir.filePath(name)).lastModified(), readState(name).value_or(DeliveryState())};
        if (const auto message = MimeMessage::readFile(dir.filePath(name))) {
            entry.subject = message->subject();
            entry.recipients = without(message->envelope().recipients, entry.state.done);
        }
        list.append(entry);
    }
    return list;
}

mm::Result<> Outbox::resend(const QString &id)
{
    if (!isPlainName(id) || !QDir(sub(inDoubtDir)).exists(id))
        return mm::ResultError{u"There is no message \"%1\" in doubt."_s.arg(id)};
    const std::optional<DeliveryState> kept = readState(id);
    DeliveryState state = kept.value_or(DeliveryState());
    if (kept) {
        state.inDoubtReason.clear();
        state.inDoubtSince = QDateTime();
        state.nextAttempt = QDateTime();
        try {
            writeState(id, state);
        } catch (const mm::Error &error) {
            return mm::ResultError{error.description()};
        }
    }
    if (auto moved = maildir::move(QDir(sub(inDoubtDir)).filePath(id), QDir(path()).filePath(u"new/"_s + id), m_sync);
        !moved)
        return moved;
    mm::Result<> recorded;
    try {
        m_runs.sentAgain(
            id, m_index.move(inDoubtFolder, id, outboxFolder, waitingName(id), FolderIndex::stateOf(state), {}));
    } catch (const mm::Error &error) {
        recorded = mm::ResultError{error.description()};
    }
    const std::lock_guard lock(m_mutex);
    m_waiting[id] = QDateTime();
    return recorded;
}

mm::Result<> Outbox::sendAgain(const QString &failedFile)
{
    auto read = MimeMessage::readFile(failedFile);
    if (!read)
        return mm::ResultError{read.error()};
    MimeMessage message = std::move(read).value();
    message.setHeader(failureHeader, QString());
    const QString name = maildir::uniqueName();
    try {   // its rows follow it before it is written, so its outcome finds them
        m_runs.requeued(QFileInfo(failedFile).fileName().section(u':', 0, 0), name);
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
    const auto stored = maildir::store(path(), u"new"_s, name, message.toBytes(), m_sync);
    if (!stored)
        return mm::ResultError{stored.error()};
    {
        const std::lock_guard lock(m_mutex);
        m_waiting[name] = QDateTime();
    }
    const bool removed = QFile::remove(failedFile);
    const FolderIndex::Place failed = m_index.placeOf(failedFile);
    const FolderIndex::Change queued = m_index.put(
        FolderIndex::entryOf(message, outboxFolder, waitingName(name), *stored, QFileInfo(*stored).size()));
    try {
        m_index.apply(removed ? FolderIndex::both(m_index.remove(failed.folder, failed.name), queued) : queued);
    } catch (const mm::Error &) {   // the message is queued all the same; the next start lists it
    }
    if (!removed)
        return mm::ResultError{u"The message was queued again, but %1 cannot be removed."_s.arg(failedFile)};
    return {};
}

mm::Result<> Outbox::discard(const QString &id)
{
    if (!isPlainName(id))
        return mm::ResultError{u"There is no message \"%1\" to discard."_s.arg(id)};
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.erase(id);
        m_prepared.erase(id);
    }
    const bool removed = QFile::remove(QDir(sub(inDoubtDir)).filePath(id))
        || QFile::remove(QDir(path()).filePath(u"new/"_s + id)) || QFile::remove(QDir(path()).filePath(u"cur/"_s + id));
    if (!removed)
        return mm::ResultError{u"There is no message \"%1\" to discard: it may have been sent meanwhile."_s.arg(id)};
    removeState(id);
    try {
        m_runs.discarded(id,
                         FolderIndex::both(m_index.remove(inDoubtFolder, id),
                                           FolderIndex::both(m_index.remove(outboxFolder, waitingName(id)),
                                                             m_index.remove(outboxFolder, u"cur/"_s + id))));
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
    return {};
}

}   // namespace host::local
