/*
 * Keeps what became of a mailing run's rows in an append-only journal and rebuilds the rows from
 * it. RunJournal writes one JSON object per line, whose "s" word names the event; Run::read loads
 * run.json first, because that fixes the rows, and then lets Replay apply the lines in file order.
 * A row's usual path is handing, then queued or notqueued, then outcomes, which find their rows
 * through the message id. Writer and reader meet just in the file names, record words and keys, so
 * a change to one of these must be made on both sides.
 */
#include "RunJournal.h"

#include "host/Error.h"
#include "language/Language.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace runs {
namespace {

// Runs already on disk depend on these names. Without its run.json a run cannot be read; without
// its journal it reads as if no row had been sent.
const QString headerFile = u"run.json"_s;
const QString journalFile = u"journal.jsonl"_s;
const QString templateFile = u"template.eml"_s;

// These words are stored as the record's "s" and compared again in Replay::outcome. A word the
// reader does not know puts the rows in doubt, unless the record's address lists settle them.
QString kindName(host::DeliveryOutcome::Kind kind)
{
    switch (kind) {
    case host::DeliveryOutcome::Kind::Delivered: return u"delivered"_s;
    case host::DeliveryOutcome::Kind::Refused: return u"refused"_s;
    case host::DeliveryOutcome::Kind::Deferred: return u"deferred"_s;
    case host::DeliveryOutcome::Kind::InDoubt: return u"indoubt"_s;
    }
    return {};
}

QJsonArray rowArray(const QList<int> &rows)
{
    QJsonArray array;
    for (int row : rows)
        array.append(row);
    return array;
}

// States that a later outcome record does not change. A handing, queued or notqueued record still
// does, as when a row is sent again.
bool final(RowState state)
{
    return state == RowState::Delivered || state == RowState::Refused;
}

// Replays the journal's records over the rows of run.json.
class Replay
{
public:
    // The run's rows must be filled in already: records refer to them by number, and numbers
    // without a row are skipped.
    explicit Replay(Run &run) : m_run(run) {}

    // Applies one record. Order matters, since a later record overwrites what an earlier one set
    // for the same row. A word that is none of those tested here is taken for a delivery outcome.
    void apply(const QJsonObject &record)
    {
        const QString kind = record.value(u"s"_s).toString();
        const QDateTime time = QDateTime::fromString(record.value(u"t"_s).toString(), Qt::ISODateWithMs);
        if (kind == u"notqueued"_s) {
            for (const auto &value : record.value(u"rows"_s).toArray()) {
                if (RunRow *row = rowAt(value.toInt())) {
                    // Takes back the handing record before it: no copy exists, so rowsToContinue()
                    // offers the row again.
                    row->state = RowState::NotSent;
                    row->reply = record.value(u"reply"_s).toString();
                    row->time = time;
                }
            }
        } else if (kind == u"handing"_s || kind == u"queued"_s) {
            const bool queued = kind == u"queued"_s;
            const QString messageId = record.value(u"id"_s).toString();
            for (const auto &value : record.value(u"rows"_s).toArray()) {
                RunRow *row = rowAt(value.toInt());
                if (!row)
                    continue;
                row->state = queued ? RowState::Queued : RowState::Handing;
                row->messageId = messageId;
                // The reason is filled in ahead of need: if the program stops now, no later record
                // will explain the row. The queued record clears it.
                row->reply = queued ? QString() : LangText(Text::ReasonStoppedWhileHanding);
                row->time = time;
                if (queued) {
                    // Outcome records carry no row numbers, so this list is their one way back to
                    // the rows. One message may stand for several rows.
                    m_byMessage[messageId].append(value.toInt());
                    // Emptied first, because a row sent a second time would otherwise show the Cc
                    // addresses and files of both copies.
                    row->cc.clear();
                    for (const auto &cc : record.value(u"cc"_s).toArray())
                        row->cc.append(cc.toString());
                    row->files.clear();
                    // Drops folders from the name: "lists/a.pdf" shows as "a.pdf".
                    for (const auto &file : record.value(u"files"_s).toArray())
                        row->files.append(QFileInfo(file[u"n"_s].toString()).fileName());
                }
            }
            // Delivery may settle a copy before the sender has written its queued record.
            if (queued) {
                // take() removes the list from m_early before the loop, so outcome() may add to
                // m_early without disturbing the list being walked.
                for (const Early &early : m_early.take(messageId))
                    outcome(early.kind, early.record, early.time);
            }
            // A row handed over or queued means that a pass is under way again, so the reason the
            // previous pass ended no longer holds.
            m_run.lastEnd.clear();
        } else if (kind == u"ended"_s) {
            m_run.lastEnd = record.value(u"reason"_s).toString();
        } else if (kind == u"discarded"_s) {
            m_run.discarded = true;
        } else {
            outcome(kind, record, time);
        }
    }

private:
    // Row numbers start at 1. With three rows, 1 to 3 give rows[0] to rows[2], while 0 (also what
    // toInt() makes of a value that is no number) and 4 give null.
    RunRow *rowAt(int number) { return number >= 1 && number <= m_run.rows.size() ? &m_run.rows[number - 1] : nullptr; }

    // Settles the rows of one message. The record's address lists come before its overall kind: in
    // a deferred record that lists a as delivered and b as refused, a becomes Delivered, b
    // Refused, and a third recipient c Deferred. Addresses are compared in lower case on both
    // sides.
    void outcome(const QString &kind, const QJsonObject &record, const QDateTime &time)
    {
        const QString messageId = record.value(u"id"_s).toString();
        if (!m_byMessage.contains(messageId)) {   // kept for the queued record that may follow
            m_early[messageId].append({kind, record, time});
            return;
        }
        const QString reply = record.value(u"reply"_s).toString();
        QHash<QString, QString> refused;   // lower-case address -> reply
        for (const auto &value : record.value(u"refused"_s).toArray())
            refused.insert(value[u"a"_s].toString().toLower(), value[u"r"_s].toString());
        QSet<QString> delivered;
        for (const auto &value : record.value(u"delivered"_s).toArray())
            delivered.insert(value.toString().toLower());
        for (int number : m_byMessage.value(messageId)) {
            // Needs no range check: numbers enter m_byMessage only after rowAt() has accepted
            // them.
            RunRow &row = m_run.rows[number - 1];
            if (final(row.state))
                continue;   // an earlier attempt settled this recipient
            const QString address = row.address.toLower();
            row.time = time;
            if (refused.contains(address)) {
                row.state = RowState::Refused;
                row.reply = refused.value(address);
            } else if (kind == u"delivered"_s || delivered.contains(address)) {
                row.state = RowState::Delivered;
                row.reply = reply;
            } else if (kind == u"refused"_s) {
                row.state = RowState::Refused;
                row.reply = reply;
            } else {
                // Whatever is left, an unknown word included, counts as in doubt, so the row is
                // not continued unless the caller asks for doubtful rows too.
                row.state = kind == u"deferred"_s ? RowState::Deferred : RowState::InDoubt;
                row.reply = reply;
            }
        }
    }

    // Holds the record with its own time, so that applying it late still dates the row by when the
    // outcome was written.
    struct Early {
        QString kind;
        QJsonObject record;
        QDateTime time;
    };

    Run &m_run;
    // Message id to the 1-based rows its copy was made for; filled by queued records alone.
    QHash<QString, QList<int>> m_byMessage;
    QHash<QString, QList<Early>> m_early;   // outcomes of copies whose queued record came later
};

}   // namespace

QString stateText(RowState state)
{
    switch (state) {
    case RowState::NotSent: return LangText(Text::StateNotSent);
    case RowState::Handing: return LangText(Text::StateHanding);
    case RowState::Queued: return LangText(Text::StateWaiting);
    case RowState::Deferred: return LangText(Text::StateDeferred);
    case RowState::Delivered: return LangText(Text::StateDelivered);
    case RowState::Refused: return LangText(Text::StateRefused);
    case RowState::InDoubt: return LangText(Text::StateInDoubt);
    }
    return {};
}

// Fixed words, unlike stateText(): the saved CSV uses them, so changing one breaks programs that
// compare them.
QString stateName(RowState state)
{
    switch (state) {
    case RowState::NotSent: return u"not sent"_s;
    case RowState::Handing: return u"in doubt (program stopped)"_s;
    case RowState::Queued: return u"waiting"_s;
    case RowState::Deferred: return u"waiting (tried again later)"_s;
    case RowState::Delivered: return u"delivered"_s;
    case RowState::Refused: return u"refused"_s;
    case RowState::InDoubt: return u"in doubt"_s;
    }
    return {};
}

// Wider than what rowsToContinue() picks: a refused row has failed but is not sent again. Queued
// and Deferred are left out because delivery may still succeed.
bool failed(RowState state)
{
    return state == RowState::NotSent || state == RowState::Refused || state == RowState::InDoubt
        || state == RowState::Handing;
}

// For the states NotSent, Delivered, InDoubt and Refused this gives 1, or 1 and 3 with
// withInDoubt.
QList<int> Run::rowsToContinue(bool withInDoubt) const
{
    QList<int> chosen;
    for (int i = 0; i < rows.size(); ++i) {
        const RowState state = rows.at(i).state;
        const bool inDoubt = state == RowState::InDoubt || state == RowState::Handing;
        if (state == RowState::NotSent || (withInDoubt && inDoubt))
            chosen.append(i + 1);
    }
    return chosen;
}

// Each state falls into exactly one group, so the five groups add up to rows. A new state needs a
// case here, or that sum no longer holds.
RunCounts Run::counts() const
{
    RunCounts counts;
    counts.rows = int(rows.size());
    for (const RunRow &row : rows) {
        switch (row.state) {
        case RowState::NotSent: ++counts.notSent; break;
        case RowState::Queued:
        case RowState::Deferred: ++counts.waiting; break;
        case RowState::Delivered: ++counts.delivered; break;
        case RowState::Refused: ++counts.refused; break;
        case RowState::Handing:
        case RowState::InDoubt: ++counts.inDoubt; break;
        }
    }
    return counts;
}

QString Run::templatePath() const
{
    return QDir(folder).filePath(templateFile);
}

mm::Result<Run> Run::read(const QString &folder)
{
    QFile header(QDir(folder).filePath(headerFile));
    if (!header.open(QIODevice::ReadOnly))
        return mm::ResultError{LangText(Text::RunCannotRead, QStringList{folder, header.errorString()})};
    const QJsonObject object = QJsonDocument::fromJson(header.readAll()).object();
    // Broken JSON parses to an empty object, so damaged and empty headers end here alike.
    if (object.isEmpty())
        return mm::ResultError{LangText(Text::RunNoRunJson, QStringList{folder})};
    Run run;
    run.folder = folder;
    run.id = object.value(u"id"_s).toString();
    run.created = QDateTime::fromString(object.value(u"created"_s).toString(), Qt::ISODate);
    run.subject = object.value(u"subject"_s).toString();
    run.request = object.value(u"request"_s).toObject();
    for (const auto &address : object.value(u"addresses"_s).toArray()) {
        RunRow row;
        row.address = address.toString();
        run.rows.append(row);
    }

    QFile journal(QDir(folder).filePath(journalFile));
    // A missing journal is no error: the run then has its rows, all still NotSent.
    if (journal.open(QIODevice::ReadOnly)) {
        Replay replay(run);
        while (!journal.atEnd()) {
            const QJsonDocument line = QJsonDocument::fromJson(journal.readLine());
            if (line.isObject())   // a line torn by a kill is not a whole record: it never counted
                replay.apply(line.object());
        }
    }
    return run;
}

QList<Run> Run::readAll(const QString &runsFolder)
{
    QList<Run> all;
    const QDir dir(runsFolder);
    // Folder names begin with the time of creation, so reversed name order puts the newest run
    // first.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed)) {
        // A folder that cannot be read as a run is passed over, so one damaged run does not hide
        // the others.
        if (auto run = Run::read(dir.filePath(name)))
            all.append(std::move(run).value());
    }
    return all;
}

RunJournal::RunJournal(QString folder, QString id, bool sync)
    : m_folder(std::move(folder)), m_id(std::move(id)), m_sync(sync)
{
}

mm::Result<std::shared_ptr<RunJournal>> RunJournal::create(const QString &runsFolder, const QString &subject,
                                                           const QStringList &addresses, const QJsonObject &request,
                                                           bool sync)
{
    // Read once, so that the id and the "created" field name the same moment. The random part is
    // below 0x10000 and padded to four hex digits: 42 becomes "002a".
    const QDateTime now = QDateTime::currentDateTime();
    // Sorts by time; the random part keeps two runs of one second apart.
    const QString id = now.toString(u"yyyyMMdd-HHmmss-zzz-"_s)
        + QString::number(QRandomGenerator::global()->bounded(0x10000), 16).rightJustified(4, u'0');
    const QString folder = QDir(runsFolder).filePath(id);
    if (!QDir().mkpath(folder))
        return mm::ResultError{LangText(Text::RunFolderNotCreated, QStringList{folder})};
    const QJsonObject header{{u"id"_s, id},
                             {u"created"_s, now.toString(Qt::ISODate)},
                             {u"subject"_s, subject},
                             {u"addresses"_s, QJsonArray::fromStringList(addresses)},
                             {u"request"_s, request}};
    // QSaveFile puts the file in place at commit(), so run.json is either complete or absent; a
    // run broken off before that is not listed.
    QSaveFile file(QDir(folder).filePath(headerFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(header).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        return mm::ResultError{LangText(Text::RunNotWritten, QStringList{folder, file.errorString()})};
    return open(folder, sync);
}

mm::Result<std::shared_ptr<RunJournal>> RunJournal::open(const QString &folder, bool sync)
{
    // The constructor is private, out of reach of std::make_shared. The id is the folder's name,
    // just as create() chose it.
    auto journal = std::shared_ptr<RunJournal>(new RunJournal(folder, QDir(folder).dirName(), sync));
    journal->m_file.setFileName(QDir(folder).filePath(journalFile));
    // Append creates the file when it is missing, which is how a new run gets its journal, and
    // leaves the records of an existing one in place.
    if (!journal->m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return mm::ResultError{LangText(Text::RunJournalNotOpened, QStringList{journal->m_file.errorString()})};
    return journal;
}

QString RunJournal::templatePath() const
{
    return QDir(m_folder).filePath(templateFile);
}

void RunJournal::append(QJsonObject record, bool durable)
{
    // Taken before the lock, so with two threads the times may be slightly out of order; Replay
    // goes by the order of the lines.
    record.insert(u"t"_s, QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    // Compact JSON escapes line breaks inside strings, so the one added here is the only one and
    // the reader can split by lines.
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    // Keeps write, flush and sync of one record together, so records from two threads cannot mix.
    const std::lock_guard lock(m_mutex);
    // One write per record: a kill tears at most the last line, which reading ignores. A
    // durable record reaches the disk before the step it names is taken.
    if (m_file.write(line) != line.size() || !m_file.flush()
        || (durable && m_sync && ::fdatasync(m_file.handle()) != 0))
        throw mm::Error(LangText(Text::RunJournalNotWritten, QStringList{m_id, m_file.errorString()}));
}

// Call before the copy is made, and follow it with queued() or notQueued(). It must be durable:
// were it lost in a power cut, the row would read as not sent and could get a second copy.
void RunJournal::handing(const QList<int> &rows)
{
    append({{u"s"_s, u"handing"_s}, {u"rows"_s, rowArray(rows)}}, true);
}

void RunJournal::queued(const QList<int> &rows, const QString &messageId, const QJsonObject &details)
{
    // Reaches the disk with the next durable record at the latest (one file: fdatasync writes
    // all of it); a power cut before leaves the row handed over, in doubt, never unsent.
    QJsonObject record = details;
    // Inserted after the details, so that a key of the same name in them cannot replace the
    // record's own.
    record.insert(u"s"_s, u"queued"_s);
    record.insert(u"rows"_s, rowArray(rows));
    record.insert(u"id"_s, messageId);
    append(record, false);
}

void RunJournal::notQueued(const QList<int> &rows, const QString &reason)
{
    append({{u"s"_s, u"notqueued"_s}, {u"rows"_s, rowArray(rows)}, {u"reply"_s, reason}}, true);
}

void RunJournal::outcome(const host::DeliveryOutcome &outcome)
{
    QJsonArray refused;
    // Replay::outcome looks for these short keys, "a" for the address and "r" for the reply.
    for (const host::RecipientReply &recipient : outcome.refused)
        refused.append(QJsonObject{{u"a"_s, recipient.address}, {u"r"_s, recipient.reply}});
    QString reply = outcome.reply;
    if (outcome.kind == host::DeliveryOutcome::Kind::Deferred && outcome.nextAttempt.isValid()) {
        // Kept as the Results show it: in the language of this moment.
        reply = LangText(Text::ReasonNextAttempt,
                         QStringList{reply, outcome.nextAttempt.toString(u"yyyy-MM-dd HH:mm"_s)});
    }
    // Not synced: lost on a power cut, the row still shows it has a copy.
    append({{u"s"_s, kindName(outcome.kind)},
            {u"id"_s, outcome.messageId},
            {u"reply"_s, reply},
            {u"delivered"_s, QJsonArray::fromStringList(outcome.delivered)},
            {u"refused"_s, refused}},
           false);
}

void RunJournal::ended(const QString &reason)
{
    // May be lost in a power cut: the rows' states do not depend on it, just the reason shown for
    // the end.
    append({{u"s"_s, u"ended"_s}, {u"reason"_s, reason}}, false);
}

void RunJournal::discarded()
{
    // Durable, because without this record unfinished() would report the run as open again. No
    // record takes it back.
    append({{u"s"_s, u"discarded"_s}}, true);
}

}   // namespace runs
