/*
 * Keeps the state of mailing runs in one SQLite database, next to a folder per run. A writing
 * method hands a job to a queue, and a thread that waits for its ticket commits the waiting jobs
 * together in one transaction; reads go through a second connection under its own lock. Rows move
 * from not sent through handing over and queued to an outcome, and later inbox events may move
 * them on, while a trigger keeps the totals per state. Opening first brings the schema up to date,
 * and a database made new also takes in the runs that older journal files describe. Long lists are
 * written as beginRun, then addRows for each batch, then finishRun.
 */
#include "RunDatabase.h"

#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <array>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// These names are the layout on disk. With another database name, open() would find no file in an
// existing store and start a fresh one.
const QString databaseFile = u"store.db"_s;
const QString runsFolderName = u"Runs"_s;
const QString templateFile = u"template.eml"_s;

// The schema, one step per version: a database at version n runs the steps after n, each in
// its own transaction. Add a step at the end for a change; never edit a step once shipped.
// Times are milliseconds since the epoch (UTC); states and reasons are host::RowState and
// host::RowReason.
constexpr std::array migrations{
    R"(CREATE TABLE runs(
           id TEXT PRIMARY KEY,
           created INTEGER NOT NULL,
           subject TEXT NOT NULL,
           request TEXT NOT NULL,
           row_count INTEGER NOT NULL,
           discarded INTEGER NOT NULL DEFAULT 0,
           last_end TEXT);
       CREATE TABLE rows(
           run TEXT NOT NULL,
           row INTEGER NOT NULL,
           address TEXT NOT NULL,
           state INTEGER NOT NULL DEFAULT 0,
           reason INTEGER NOT NULL DEFAULT 0,
           file TEXT,
           message_id TEXT,
           reply TEXT,
           time INTEGER,
           next_attempt INTEGER,
           PRIMARY KEY(run, row)) WITHOUT ROWID;
       CREATE INDEX rows_by_file ON rows(file) WHERE file IS NOT NULL;
       CREATE INDEX rows_by_message ON rows(message_id) WHERE message_id IS NOT NULL;
       -- the rows of each run per state, kept by the trigger: counts never read every row
       CREATE TABLE counts(run TEXT NOT NULL, state INTEGER NOT NULL, n INTEGER NOT NULL,
                           PRIMARY KEY(run, state)) WITHOUT ROWID;
       CREATE TRIGGER rows_state AFTER UPDATE OF state ON rows WHEN old.state <> new.state BEGIN
           UPDATE counts SET n = n - 1 WHERE run = old.run AND state = old.state;
           UPDATE counts SET n = n + 1 WHERE run = new.run AND state = new.state;
       END;)",
    // what a row's copy carried beside its Message-ID: {"cc": [...], "files": [{"n", "size", "sha256"}]}
    R"(ALTER TABLE rows ADD COLUMN details TEXT;)",
    // What comes back from the inbox: states 8 to 11 (bounced, unsubscribed, complained,
    // suppressed) counted for every run; the suppression list (reason: host::SuppressionReason);
    // the copies each address bounced from for now; where the last read of each inbox stopped.
    R"(INSERT INTO counts(run, state, n)
           SELECT id, state, 0 FROM runs, (SELECT 8 AS state UNION ALL SELECT 9 UNION ALL SELECT 10
                                           UNION ALL SELECT 11);
       CREATE INDEX rows_by_address ON rows(address COLLATE NOCASE);
       CREATE TABLE suppressed(
           address TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
           reason INTEGER NOT NULL,
           time INTEGER NOT NULL,
           run TEXT,
           words TEXT) WITHOUT ROWID;
       CREATE TABLE soft_bounces(
           address TEXT NOT NULL COLLATE NOCASE,
           run TEXT NOT NULL,
           row INTEGER NOT NULL,
           PRIMARY KEY(address, run, row)) WITHOUT ROWID;
       CREATE TABLE inbox_cursor(
           inbox TEXT PRIMARY KEY,
           uid_validity INTEGER NOT NULL,
           last_uid INTEGER NOT NULL,
           seen TEXT NOT NULL) WITHOUT ROWID;)",
    // The index of the store's folders (host::local::FolderIndex): one entry per message file
    // (`file` in the sub-folder `sub` of `folder`) with what the lists show. Kept in the order
    // the lists show, by file name (arrival order for Maildir names), with no other index: an
    // entry costs delivery one page.
    R"(CREATE TABLE folder_index(
           folder TEXT NOT NULL,
           file TEXT NOT NULL,
           sub TEXT,
           date INTEGER NOT NULL,
           sender TEXT,
           recipients TEXT,
           subject TEXT,
           state TEXT,
           state_time INTEGER,
           size INTEGER NOT NULL,
           PRIMARY KEY(folder, file)) WITHOUT ROWID;)",
    // a row's values as its list gave them (a JSON array, the address first), for runs whose
    // request holds no list: those written a batch at a time
    R"(ALTER TABLE rows ADD COLUMN list_values TEXT;)",
};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The Cc and the names of the own files of a row's copy, from what its hand-over recorded.
void setDetails(RunRow &row, const QString &text)
{
    // A row whose hand-over recorded no details leaves both lists empty.
    if (text.isEmpty())
        return;
    const QJsonObject details = QJsonDocument::fromJson(text.toUtf8()).object();
    for (const QJsonValue &cc : details.value(u"cc"_s).toArray())
        row.cc.append(cc.toString());
    // Only the last part of a recorded name is shown: "lists/a.pdf" becomes "a.pdf".
    for (const QJsonValue &file : details.value(u"files"_s).toArray())
        row.files.append(QFileInfo(file.toObject().value(u"n"_s).toString()).fileName());
}

// A NULL column becomes an invalid QDateTime, so a row without a time or a next attempt is told
// apart from one at the epoch.
QDateTime fromMs(const sqlite::Statement &statement, int column)
{
    if (statement.isNull(column))
        return {};
    return QDateTime::fromMSecsSinceEpoch(statement.integer(column), Qt::UTC);
}

// An invalid time becomes 0 because runs.created is NOT NULL: an imported run whose date cannot be
// parsed is kept and sorts as the oldest.
qint64 toMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// Rows in these states have their final delivery result. Both the journal replay and
// RunDatabase::outcome() skip them, so a late or repeated record cannot reopen a row or change its
// reply.
bool settled(RowState state)
{
    return state == RowState::Delivered || state == RowState::Refused || state == RowState::Discarded;
}

// Folds the per-state numbers into the groups shown to callers. The groups overlap: 3 queued and 2
// deferred rows give waiting 5 and deferred 2, so adding up the fields does not give the number of
// rows. That number is summed from the array itself. Rows being handed over and discarded rows
// count as in doubt.
RunCounts countsOf(const std::array<int, rowStateCount> &n)
{
    const auto at = [&n](RowState state) { return n.at(size_t(state)); };
    RunCounts counts;
    counts.notSent = at(RowState::NotSent);
    counts.waiting = at(RowState::Queued) + at(RowState::Deferred);
    counts.deferred = at(RowState::Deferred);
    counts.delivered = at(RowState::Delivered);
    counts.refused = at(RowState::Refused);
    counts.inDoubt = at(RowState::InDoubt) + at(RowState::Handing) + at(RowState::Discarded);
    counts.bounced = at(RowState::Bounced);
    counts.unsubscribed = at(RowState::Unsubscribed);
    counts.complained = at(RowState::Complained);
    counts.suppressed = at(RowState::Suppressed);
    for (int value : n)
        counts.rows += value;
    return counts;
}

// Needs one small query however many rows the run has. A run with no entries in counts gives
// zeros, so this does not tell an unknown run from an empty one.
RunCounts readCounts(sqlite::Connection &db, const QString &runId)
{
    std::array<int, rowStateCount> n{};
    auto &select = db.prepare("SELECT state, n FROM counts WHERE run = ?");
    select.bindAll(runId);
    while (select.step()) {
        const qint64 state = select.integer(0);
        // A state number beyond the array is passed over, since at() would throw on it.
        if (state >= 0 && state < rowStateCount)
            n.at(size_t(state)) = int(select.integer(1));
    }
    select.reset();
    return countsOf(n);
}

// Writes an entry for every state, zeros included. The trigger rows_state only updates entries
// that exist, so with one missing, rows that enter that state would vanish from the totals. The
// trigger does not fire on inserted rows either, so whoever inserts rows must account for them
// here or by hand.
void insertCounts(sqlite::Connection &db, const QString &runId, const std::array<int, rowStateCount> &n)
{
    auto &insert = db.prepare("INSERT INTO counts(run, state, n) VALUES(?, ?, ?)");
    for (int state = 0; state < rowStateCount; ++state)
        insert.bindAll(runId, state, n.at(size_t(state))).run();
}

// A run folder name: what a user or a script names on a command line reaches no other path.
bool isRunName(const QString &id)
{
    // An empty name or "." would resolve to the Runs folder itself and ".." to the store's root,
    // and deleteRun() removes the folder it resolves with all its contents.
    return !id.isEmpty() && !id.contains(u'/') && !id.contains(u'\\') && id != u"."_s && id != u".."_s;
}

// One row as the journal of a run written before the database told it.
struct JournalRow {
    QString address;
    RowState state = RowState::NotSent;
    RowReason reason = RowReason::None;
    QString messageId;
    QString reply;
    // Stays 0 until a journal record reaches the row; importJournals() binds a time only when this
    // is not 0.
    qint64 time = 0;
};

// Replays a journal (one JSON record per line) over the rows of its run.json. A line torn by a
// kill is no record; a record appended after it on the same line is read from where it starts.
class JournalReplay
{
public:
    // Holds a reference, so the list must outlive the replay. It must also be filled before the
    // first line is read, because row numbers beyond its end are ignored.
    explicit JournalReplay(QList<JournalRow> &rows) : m_rows(rows) {}

    // These two are the journal's results for the run as a whole, to be read once the last line is
    // replayed.
    bool discarded = false;
    QString lastEnd;

    void line(const QByteArray &text)
    {
        QJsonDocument record = QJsonDocument::fromJson(text);
        if (!record.isObject()) {
            // In a line such as {"s":"han{"s":"queued",...} the search from the end finds the
            // second record. It relies on "s" being the first key of a record. A start of 0 is the
            // broken record itself and -1 means there is none, so neither gives anything more to
            // parse.
            const qsizetype start = text.lastIndexOf("{\"s\":");
            if (start <= 0)
                return;
            record = QJsonDocument::fromJson(text.mid(start));
            if (!record.isObject())
                return;
        }
        apply(record.object());
    }

private:
    // Journal row numbers start at 1. A value that is not a number reads as 0 and is turned away
    // here along with numbers past the end of the list.
    JournalRow *rowAt(int number) { return number >= 1 && number <= m_rows.size() ? &m_rows[number - 1] : nullptr; }

    // Applies one record in journal order. Hand-over records name their rows by number; the
    // records of how delivery went name only a message id, which outcome() turns into rows through
    // m_byMessage.
    void apply(const QJsonObject &record)
    {
        const QString kind = record.value(u"s"_s).toString();
        const qint64 time =
            QDateTime::fromString(record.value(u"t"_s).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        if (kind == u"notqueued"_s || kind == u"handing"_s || kind == u"queued"_s) {
            const QString messageId = record.value(u"id"_s).toString();
            for (const auto &value : record.value(u"rows"_s).toArray()) {
                JournalRow *row = rowAt(value.toInt());
                if (!row)
                    continue;
                row->time = time;
                // Each branch replaces the whole row except its address, so no reply or Message-ID
                // of an earlier attempt survives into the new one.
                if (kind == u"notqueued"_s) {
                    *row = {
                        row->address, RowState::NotSent, RowReason::NotQueued, {}, record.value(u"reply"_s).toString(),
                        time};
                } else if (kind == u"handing"_s) {
                    *row = {row->address, RowState::Handing, RowReason::StoppedWhileHanding, {}, {}, time};
                } else {
                    *row = {row->address, RowState::Queued, RowReason::None, messageId, {}, time};
                    // One message can stand for several rows, so the id leads to a list of row
                    // numbers.
                    m_byMessage[messageId].append(value.toInt());
                }
            }
            if (kind == u"queued"_s) {   // delivery may have settled a copy before its queued record
                // The loop above has entered the rows under this id, so outcome() can now apply
                // the early records, in the order they were read. Taking them out of m_early keeps
                // them from being applied again at a later queued record.
                for (const QJsonObject &early : m_early.take(messageId))
                    outcome(early);
            }
            // A hand-over after an end record shows that the run was continued, so the earlier end
            // no longer describes it.
            lastEnd.clear();
        } else if (kind == u"ended"_s) {
            lastEnd = record.value(u"reason"_s).toString();
        } else if (kind == u"discarded"_s) {
            discarded = true;
        } else {
            outcome(record);
        }
    }

    void outcome(const QJsonObject &record)
    {
        const QString messageId = record.value(u"id"_s).toString();
        // A result for an id not yet known is set aside, not dropped: the queued record that names
        // its rows may still follow.
        if (!m_byMessage.contains(messageId)) {
            m_early[messageId].append(record);
            return;
        }
        const QString kind = record.value(u"s"_s).toString();
        const qint64 time =
            QDateTime::fromString(record.value(u"t"_s).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        // Addresses are compared in lower case on both sides, since a server's reply may spell
        // them otherwise than the list did.
        QHash<QString, QString> refused;
        for (const auto &value : record.value(u"refused"_s).toArray())
            refused.insert(value[u"a"_s].toString().toLower(), value[u"r"_s].toString());
        QSet<QString> delivered;
        for (const auto &value : record.value(u"delivered"_s).toArray())
            delivered.insert(value.toString().toLower());
        for (int number : m_byMessage.value(messageId)) {
            JournalRow &row = m_rows[number - 1];
            if (settled(row.state))
                continue;
            const QString address = row.address.toLower();
            row.time = time;
            // An address refused by itself shows its own reply; the others get the reply of the
            // whole record.
            row.reply = refused.value(address, record.value(u"reply"_s).toString());
            // What is said of the single address goes before what is said of the message. With
            // kind "deferred", one address in "refused" and one in "delivered", those two become
            // Refused and Delivered and the remaining rows Deferred. A kind that is not known here
            // ends as InDoubt.
            if (refused.contains(address) || kind == u"refused"_s)
                row.state = RowState::Refused;
            else if (kind == u"delivered"_s || delivered.contains(address))
                row.state = RowState::Delivered;
            else
                row.state = kind == u"deferred"_s ? RowState::Deferred : RowState::InDoubt;
        }
    }

    QList<JournalRow> &m_rows;
    QHash<QString, QList<int>> m_byMessage;
    // Results whose queued record has not been read yet, by message id.
    QHash<QString, QList<QJsonObject>> m_early;
};

}   // namespace

// Runs the given function on the reading connection, one caller at a time, as the connection and
// its prepared statements are shared. The functions reset each select when done: a statement left
// in the middle would keep its read transaction open, so later reads would see old data and the
// write-ahead log could not be fully checkpointed. Such a function must not call another method
// that reads.
template <typename Read>
auto RunDatabase::read(Read read) const
{
    const std::lock_guard lock(m_readMutex);
    return read(*m_reader);
}

// Posts the function as a job and waits until it is committed, then returns its value or throws
// mm::Error if it failed. It must not be called from inside a job: the thread would wait for a
// commit that it is itself carrying out.
template <typename Write>
auto RunDatabase::write(Write write)
{
    using Value = decltype(write(std::declval<sqlite::Connection &>()));
    if constexpr (std::is_void_v<Value>) {
        waitFor(post(write));
    } else {
        std::optional<Value> value;   // the caller waits: the job may refer to it
        waitFor(post([&](sqlite::Connection &db) { value = write(db); }));
        return std::move(*value);
    }
}

// Only queues the job; nothing reaches the database until some thread waits for this ticket or
// another. Number and place in the queue are given under one lock, so jobs run in ticket order.
// What the job refers to must live until it has run.
RunDatabase::Ticket RunDatabase::post(Work work)
{
    if (!m_writer)
        throw mm::Error(u"The store's database is open for reading only."_s);
    const std::lock_guard lock(m_jobMutex);
    const Ticket ticket = ++m_posted;
    m_jobs.push_back({std::move(work), ticket});
    return ticket;
}

void RunDatabase::writeWith(const Work &work)
{
    write(work);
}

void RunDatabase::readWith(const Work &work) const
{
    read(work);
}

// To be called only from within a running job: the list belongs to the transaction in progress, is
// used without a lock and is emptied before each attempt.
void RunDatabase::afterCommit(std::function<void()> done)
{
    m_afterCommit.push_back(std::move(done));
}

// Returns once the ticket's job is committed, or throws with its fault. Whoever comes first does
// the work for the rest: with tickets 5, 6 and 7 waiting, the thread holding 5 commits all three
// in one transaction, and the threads holding 6 and 7 sleep and then find m_done at 7. Many
// recorders thus share the cost of one flush.
void RunDatabase::waitFor(Ticket ticket)
{
    std::unique_lock lock(m_jobMutex);
    while (m_done < ticket) {
        if (m_committing) {   // another recorder commits; ours may be in its batch or the next
            m_jobsDone.wait(lock);
            continue;
        }
        // This thread commits every record waiting, its own and those of the threads that wait.
        m_committing = true;
        // The batch cannot be empty. The ticket is not done and no commit is running, so its job
        // must still be in m_jobs.
        std::vector<Job> batch(std::make_move_iterator(m_jobs.begin()), std::make_move_iterator(m_jobs.end()));
        m_jobs.clear();
        // The lock is released for the commit, so other threads can go on posting; their jobs form
        // the next batch. m_committing keeps a second thread from using the writer meanwhile.
        lock.unlock();
        std::map<Ticket, QString> faults = commit(batch);
        lock.lock();
        m_committing = false;
        // Tickets are queued in rising order and the whole queue was taken, so the last one marks
        // everything up to it as done, failed jobs included.
        m_done = batch.back().ticket;
        // A fault nobody waits for is kept a while; then the next record tells the same.
        m_faults.erase(m_faults.begin(), m_faults.lower_bound(m_done > 1000 ? m_done - 1000 : 0));
        m_faults.merge(faults);
        m_jobsDone.notify_all();
    }
    if (const auto fault = m_faults.find(ticket); fault != m_faults.end()) {
        const QString text = fault->second;
        // A fault is told once: a second wait for the same ticket returns as if the job had
        // succeeded.
        m_faults.erase(fault);
        throw mm::Error(text);
    }
}

// Runs the batch as one transaction and returns the faults by ticket. If that fails, each job is
// tried again in a transaction of its own, so one bad job does not take the others down. A job may
// therefore run twice, and must set up its results from the start each time instead of adding to
// what a first run left.
std::map<RunDatabase::Ticket, QString> RunDatabase::commit(std::vector<Job> &batch)
{
    const auto attempt = [this](auto &&work) -> std::optional<QString> {
        // Drops callbacks that a failed attempt registered; the job registers them again when it
        // is repeated.
        m_afterCommit.clear();
        try {
            sqlite::Transaction transaction(*m_writer);
            work();
            transaction.commit();
        } catch (const mm::Error &error) {
            return error.description();
        } catch (const std::exception &error) {
            return u"The store's database cannot be written: %1"_s.arg(QString::fromLocal8Bit(error.what()));
        }
        // The callbacks run on the committing thread, after the commit and before the waiting
        // threads wake. m_committing is still set, so a callback that waited for a record of its
        // own would never return.
        for (const auto &done : std::as_const(m_afterCommit))
            done();
        m_afterCommit.clear();
        return std::nullopt;
    };
    std::map<Ticket, QString> faults;
    const std::optional<QString> fault = attempt([&] {
        for (Job &job : batch)
            job.work(*m_writer);
    });
    if (!fault)
        return faults;
    // With a single job, a second attempt would only repeat the first, so its fault is reported at
    // once.
    if (batch.size() == 1) {
        faults.emplace(batch.front().ticket, *fault);
        return faults;
    }
    // In ticket order again, because a later job may build on what an earlier one wrote.
    for (Job &job : batch) {
        if (auto alone = attempt([&] { job.work(*m_writer); }))
            faults.emplace(job.ticket, std::move(*alone));
    }
    return faults;
}

RunDatabase::RunDatabase(QString storeRoot, std::unique_ptr<sqlite::Connection> writer,
                         std::unique_ptr<sqlite::Connection> reader)
    : m_storeRoot(std::move(storeRoot)), m_writer(std::move(writer)), m_reader(std::move(reader))
{
}

RunDatabase::~RunDatabase()
{
    try {   // a record handed in and not waited for
        // Jobs posted without a wait are still in memory only, and this writes them. A database
        // opened for reading has posted none, so the ticket is 0 and the call returns at once.
        waitFor(m_posted);
    } catch (const mm::Error &) {   // the next start settles its rows from where the files lie
    }
}

QString RunDatabase::path(const QString &storeRoot)
{
    return QDir(storeRoot).filePath(databaseFile);
}

QString RunDatabase::runsFolder() const
{
    return QDir(m_storeRoot).filePath(runsFolderName);
}

// Opens the store for writing and reading. The order matters: whether the database is new must be
// seen before migrate() raises its version, the reader is opened once the tables exist, and the
// journals are imported last because they need the whole schema. Errors from any of these steps
// come back as a result, not as an exception.
mm::Result<std::unique_ptr<RunDatabase>> RunDatabase::open(const QString &storeRoot, bool fullSync)
{
    try {
        auto writer = std::make_unique<sqlite::Connection>(path(storeRoot), true, fullSync);
        // A checkpoint copies the log into the database and flushes it, inside a commit that every
        // recorder waits for; at 8,000 pages (32 MB) it comes an eighth as often, and the pages
        // every record touches (the counts, the newest rows and index entries) are copied once.
        writer->exec("PRAGMA wal_autocheckpoint = 8000");
        // A user_version of 0 is what SQLite gives a database that has run no migration. Journals
        // are imported only then, so runs deleted later are not brought back from their files.
        const bool fresh = [&] {
            auto &version = writer->prepare("PRAGMA user_version");
            version.step();
            const qint64 value = version.integer(0);
            version.reset();
            return value == 0;
        }();
        std::unique_ptr<RunDatabase> database(new RunDatabase(storeRoot, std::move(writer), nullptr));
        database->migrate();
        database->m_reader = std::make_unique<sqlite::Connection>(path(storeRoot), false, false);
        if (fresh)
            database->importJournals();
        return database;
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
}

// Gives an object without a writer: reads work, and each method that records something throws. A
// store folder that does not exist is an error, but a missing database is first made through
// open().
mm::Result<std::unique_ptr<RunDatabase>> RunDatabase::openForReading(const QString &storeRoot)
{
    if (!QFileInfo::exists(storeRoot))
        return mm::ResultError{u"There is no mail store at %1."_s.arg(storeRoot)};
    if (!QFileInfo::exists(path(storeRoot))) {   // made by the first program that opens the store
        // The writing object lives only within this block, so its connection is closed before the
        // reading one is opened.
        auto made = open(storeRoot, false);
        if (!made)
            return made;
    }
    try {
        return std::unique_ptr<RunDatabase>(
            new RunDatabase(storeRoot, nullptr, std::make_unique<sqlite::Connection>(path(storeRoot), false, false)));
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
}

void RunDatabase::migrate()
{
    // All steps still due run in this one job, so they and the version numbers are committed
    // together or not at all.
    write([](sqlite::Connection &db) {
        auto &version = db.prepare("PRAGMA user_version");
        version.step();
        const qint64 at = version.integer(0);
        version.reset();
        // The version is the index of the next step: a database at version 2 runs the elements 2,
        // 3 and 4 and ends at version 5. One that has them all runs none.
        for (size_t step = size_t(at); step < migrations.size(); ++step) {
            db.exec(migrations.at(step));
            db.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(qint64(step) + 1)).constData());
        }
    });
}

// Runs written before the database kept them: run.json and journal.jsonl in each run folder,
// read once when the database is made. A folder that cannot be read is left as it is.
void RunDatabase::importJournals()
{
    const QDir runsDir(runsFolder());
    for (const QString &name : runsDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile header(runsDir.filePath(name + u"/run.json"_s));
        if (!header.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(header.readAll()).object();
        // The folder's name becomes the run's id, and its template is looked up under that name. A
        // run.json that is empty, unreadable as JSON or gives another id is therefore passed over.
        if (object.isEmpty() || object.value(u"id"_s).toString() != name)
            continue;
        QList<JournalRow> rows;
        for (const auto &address : object.value(u"addresses"_s).toArray()) {
            JournalRow row;
            row.address = address.toString();
            rows.append(row);
        }
        JournalReplay replay(rows);
        QFile journal(runsDir.filePath(name + u"/journal.jsonl"_s));
        // Without a journal the rows stay as the list gave them, not sent.
        if (journal.open(QIODevice::ReadOnly)) {
            while (!journal.atEnd())
                replay.line(journal.readLine());
        }
        const QDateTime created = QDateTime::fromString(object.value(u"created"_s).toString(), Qt::ISODate);
        // One transaction per run, so a run is never in the database with only part of its rows or
        // without its counts.
        write([&](sqlite::Connection &db) {
            db.prepare("INSERT INTO runs(id, created, subject, request, row_count, discarded, last_end) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?)")
                .bindAll(name, toMs(created), object.value(u"subject"_s).toString(),
                         QString::fromUtf8(
                             QJsonDocument(object.value(u"request"_s).toObject()).toJson(QJsonDocument::Compact)),
                         int(rows.size()), int(replay.discarded), replay.lastEnd)
                .run();
            std::array<int, rowStateCount> n{};
            auto &insert = db.prepare("INSERT INTO rows(run, row, address, state, reason, message_id, reply, time) "
                                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < rows.size(); ++i) {
                const JournalRow &row = rows.at(i);
                insert.bindAll(name, i + 1, row.address, int(row.state), int(row.reason), row.messageId, row.reply);
                if (row.time != 0)
                    insert.bind(8, row.time);
                insert.run();
                // The rows go in with their replayed states, which the trigger does not see, so
                // they are tallied here for insertCounts().
                ++n.at(size_t(row.state));
            }
            insertCounts(db, name, n);
        });
    }
}

// Makes the run's folder, then records the run, its rows and its counts in one transaction. Rows
// are numbered from 1 in the order of the addresses. Addresses on the suppression list keep their
// row and number but are marked at once, so with 100 addresses, 3 of them listed, the summary says
// 100 rows, 3 suppressed and 97 not sent.
mm::Result<RunSummary> RunDatabase::createRun(const QString &subject, const QStringList &addresses,
                                              const QJsonObject &request)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Sorts by time; the random part keeps two runs of one millisecond apart.
    const QString id = now.toLocalTime().toString(u"yyyyMMdd-HHmmss-zzz-"_s)
        + QString::number(QRandomGenerator::global()->bounded(0x10000), 16).rightJustified(4, u'0');
    const QString folder = QDir(runsFolder()).filePath(id);
    int suppressed = 0;
    // The folder comes first so that a recorded run has one from the start; if the recording
    // fails, it is removed again below.
    if (!QDir().mkpath(folder))
        return mm::ResultError{u"The run's folder %1 cannot be created."_s.arg(folder)};
    try {
        write([&](sqlite::Connection &db) {
            db.prepare("INSERT INTO runs(id, created, subject, request, row_count) VALUES(?, ?, ?, ?, ?)")
                .bindAll(id, now.toMSecsSinceEpoch(), subject,
                         QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)),
                         int(addresses.size()))
                .run();
            auto &insert = db.prepare("INSERT INTO rows(run, row, address) VALUES(?, ?, ?)");
            for (int i = 0; i < addresses.size(); ++i)
                insert.bindAll(id, i + 1, addresses.at(i)).run();
            std::array<int, rowStateCount> n{};
            n.at(size_t(RowState::NotSent)) = int(addresses.size());
            // The counts must stand before markSuppressed() runs. Its update fires the trigger,
            // which moves those rows from not sent to suppressed; with no entries to change, the
            // total inserted afterwards would still count them as not sent.
            insertCounts(db, id, n);
            suppressed = markSuppressed(db, id);
        });
    } catch (const mm::Error &error) {
        QDir(folder).removeRecursively();
        return mm::ResultError{error.description()};
    }
    RunSummary run;
    run.id = id;
    run.created = now;
    run.subject = subject;
    run.templatePath = QDir(folder).filePath(templateFile);
    run.counts.rows = int(addresses.size());
    run.counts.suppressed = suppressed;
    run.counts.notSent = run.counts.rows - suppressed;
    return run;
}

void RunDatabase::ended(const QString &runId, const QString &reason)
{
    write([&](sqlite::Connection &db) {
        db.prepare("UPDATE runs SET last_end = ? WHERE id = ?").bindAll(reason, runId).run();
    });
}

// Sets only the flag on the run. The rows keep their states, which is what lets finishRun() take
// the flag back.
void RunDatabase::discardRun(const QString &runId)
{
    write(
        [&](sqlite::Connection &db) { db.prepare("UPDATE runs SET discarded = 1 WHERE id = ?").bindAll(runId).run(); });
}

// The rows stay at state 0, so a continued run offers them again; the reason and the reply tell
// why no copy was made. File and Message-ID are left as they were, unlike in notQueued().
void RunDatabase::noCopy(const QString &runId, const QList<int> &rows, const QString &reason)
{
    write([&](sqlite::Connection &db) {
        auto &update = db.prepare(
            "UPDATE rows SET state = 0, reason = ?, reply = ?, time = ? WHERE run = ? AND row = ?");
        const qint64 now = nowMs();
        for (int row : rows)
            update.bindAll(int(RowReason::NoCopy), reason, now, runId, row).run();
    });
}

mm::Result<> RunDatabase::deleteRun(const QString &runId)
{
    // The name is checked before it is used in a path, and asking for the run keeps folders that
    // the database does not know from being deleted.
    if (!isRunName(runId) || !run(runId))
        return mm::ResultError{u"The store has no run \"%1\"."_s.arg(runId)};
    try {
        // The database goes first. If it fails, the folder is still whole and so is the run; the
        // folder is removed only after the commit.
        write([&](sqlite::Connection &db) {
            db.prepare("DELETE FROM rows WHERE run = ?").bindAll(runId).run();
            db.prepare("DELETE FROM counts WHERE run = ?").bindAll(runId).run();
            db.prepare("DELETE FROM runs WHERE id = ?").bindAll(runId).run();
        });
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
    QDir(QDir(runsFolder()).filePath(runId)).removeRecursively();
    return {};
}

// Deletes the runs made strictly before the time. A run that cannot be deleted adds its message to
// the returned list and does not stop the rest, so an empty list means that all went well.
QStringList RunDatabase::deleteRunsBefore(const QDateTime &time)
{
    QStringList old;
    // The ids are gathered before the first deletion, because deleteRun() reads through the same
    // lock.
    read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT id FROM runs WHERE created < ?");
        select.bindAll(time.toMSecsSinceEpoch());
        while (select.step())
            old.append(select.text(0));
        select.reset();
    });
    QStringList problems;
    for (const QString &id : std::as_const(old)) {
        if (const auto deleted = deleteRun(id); !deleted)
            problems.append(deleted.error());
    }
    return problems;
}

// Returns nothing for an id that is not in the database. The run and its counts are read under one
// hold of the lock, and the template's path is put together without a look at whether the file
// exists.
std::optional<RunSummary> RunDatabase::run(const QString &runId)
{
    return read([&](sqlite::Connection &db) -> std::optional<RunSummary> {
        auto &select = db.prepare("SELECT created, subject, discarded, last_end FROM runs WHERE id = ?");
        select.bindAll(runId);
        if (!select.step()) {
            select.reset();
            return std::nullopt;
        }
        RunSummary run;
        run.id = runId;
        run.created = fromMs(select, 0);
        run.subject = select.text(1);
        run.discarded = select.integer(2) != 0;
        run.lastEnd = select.text(3);
        select.reset();
        run.templatePath = QDir(runsFolder()).filePath(runId + u'/' + templateFile);
        run.counts = readCounts(db, runId);
        return run;
    });
}

RunCounts RunDatabase::counts(const QString &runId)
{
    return read([&](sqlite::Connection &db) { return readCounts(db, runId); });
}

QJsonObject RunDatabase::request(const QString &runId)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT request FROM runs WHERE id = ?");
        select.bindAll(runId);
        const QJsonObject request = select.step() ? QJsonDocument::fromJson(select.text(0).toUtf8()).object()
                                                  : QJsonObject();
        select.reset();
        return request;
    });
}

QList<RunSummary> RunDatabase::runs()
{
    QStringList ids;
    read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT id FROM runs ORDER BY created DESC, id DESC");
        while (select.step())
            ids.append(select.text(0));
        select.reset();
    });
    QList<RunSummary> all;
    // run() takes the read lock itself, so it is called after the first read has ended. A run
    // deleted in between is not found and is left out.
    for (const QString &id : ids) {
        if (auto found = run(id))
            all.append(std::move(*found));
    }
    return all;
}

// Pages by row number and not by offset: the caller passes the last number it has seen, or 0 to
// begin. After 200 with a count of 100 the plain list gives rows 201 to 300; the filtered one
// gives the next 100 matching rows beyond 200. Rows that change state between two pages do not
// shift the later ones.
QList<RunRow> RunDatabase::rows(const QString &runId, RowFilter filter, int after, int count)
{
    return read([&](sqlite::Connection &db) {
        // The numbers in the state list are RowState values as stored, so renumbering that enum
        // would change what this and the other queries select.
        auto &select = db.prepare(
            "SELECT row, address, state, reason, message_id, reply, time, next_attempt, details FROM rows "
            "WHERE run = ?1 AND row > ?2 AND (?3 = 0 OR state IN (0, 1, 5, 6, 7, 8)) ORDER BY row LIMIT ?4");
        select.bindAll(runId, after, filter == RowFilter::Failed ? 1 : 0, count);
        QList<RunRow> list;
        while (select.step()) {
            RunRow row;
            row.number = int(select.integer(0));
            row.address = select.text(1);
            row.state = RowState(select.integer(2));
            row.reason = RowReason(select.integer(3));
            row.messageId = select.text(4);
            row.reply = select.text(5);
            row.time = fromMs(select, 6);
            row.nextAttempt = fromMs(select, 7);
            setDetails(row, select.text(8));
            list.append(row);
        }
        select.reset();
        return list;
    });
}

// The rows a continued run has still to hand over. Rows at state 0 are included in any case; those
// that may have gone out already, being handed over or in doubt, only on request, as sending them
// again can produce a second copy.
QList<int> RunDatabase::rowsToContinue(const QString &runId, bool withInDoubt, int limit)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT row FROM rows WHERE run = ?1 AND (state = 0 OR (?2 AND state IN (1, 6))) "
                                  "ORDER BY row LIMIT ?3");
        // SQLite takes a negative LIMIT as no limit, so a limit of 0 or less returns all the rows.
        select.bindAll(runId, withInDoubt ? 1 : 0, limit > 0 ? limit : -1);
        QList<int> list;
        while (select.step())
            list.append(int(select.integer(0)));
        select.reset();
        return list;
    });
}

QList<RunDatabase::FileRow> RunDatabase::rowsOfFile(const QString &file)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT run, row, address, message_id FROM rows WHERE file = ? ORDER BY run, row");
        select.bindAll(file);
        QList<FileRow> list;
        while (select.step())
            list.append({select.text(0), int(select.integer(1)), select.text(2), select.text(3)});
        select.reset();
        return list;
    });
}

namespace {

// The record of a hand-over: the rows get the copy's file and Message-ID, in `state`.
RunDatabase::Work handOver(RowState state, const QString &runId, const QList<int> &rows, const QString &file,
                           const QString &messageId, const QJsonObject &details)
{
    const QString detailText = details.isEmpty()
        ? QString()
        : QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
    // Everything is captured by copy because the job may run long after the caller has returned.
    // The time is taken now, so the rows carry the moment of the hand-over and not that of the
    // commit.
    return [=, now = nowMs()](sqlite::Connection &db) {
        auto &update = db.prepare("UPDATE rows SET state = ?, reason = 0, file = ?, message_id = ?, reply = NULL, "
                                  "time = ?, next_attempt = NULL, details = ? WHERE run = ? AND row = ?");
        for (int row : rows)
            update.bindAll(int(state), file, messageId, now, detailText, runId, row).run();
    };
}

}   // namespace

// Returns without waiting, so the rows are on disk only after waitFor() on this ticket.
// reconcile() depends on the record: a row still at Handing whose file is nowhere is taken as
// never written.
RunDatabase::Ticket RunDatabase::handing(const QString &runId, const QList<int> &rows, const QString &file,
                                         const QString &messageId, const QJsonObject &details)
{
    return post(handOver(RowState::Handing, runId, rows, file, messageId, details));
}

void RunDatabase::queued(const QString &runId, const QList<int> &rows, const QString &file, const QString &messageId,
                         const QJsonObject &details, const Work &also)
{
    waitFor(queuing(runId, rows, file, messageId, details, also, {}));
}

// Records the rows as queued without waiting for the commit. The extra work runs in the same
// transaction, so the two are kept or lost together. The callback, if given, runs only once the
// commit has succeeded.
RunDatabase::Ticket RunDatabase::queuing(const QString &runId, const QList<int> &rows, const QString &file,
                                         const QString &messageId, const QJsonObject &details, const Work &also,
                                         std::function<void()> recorded)
{
    const Work record = handOver(RowState::Queued, runId, rows, file, messageId, details);
    return post([this, record, also, recorded = std::move(recorded)](sqlite::Connection &db) {
        if (also)
            also(db);
        record(db);
        // Copied, not moved, since the job may be repeated alone after its batch failed and must
        // then have the callback still.
        if (recorded)
            afterCommit(recorded);
    });
}

// Puts the rows back to state 0 and takes away file and Message-ID, so that no later outcome,
// bounce or reconcile() can find them through a copy that was not queued.
void RunDatabase::notQueued(const QString &runId, const QList<int> &rows, const QString &reason, const Work &also)
{
    write([&](sqlite::Connection &db) {
        if (also)
            also(db);
        auto &update = db.prepare("UPDATE rows SET state = 0, reason = ?, reply = ?, file = NULL, message_id = NULL, "
                                  "time = ? WHERE run = ? AND row = ?");
        const qint64 now = nowMs();
        for (int row : rows)
            update.bindAll(int(RowReason::NotQueued), reason, now, runId, row).run();
    });
}

// Changes all rows of one file at once and drops a planned next attempt. With onlyOpen set, rows
// in the states 4, 5 and 7 keep what they have.
void RunDatabase::setRows(const QString &file, RowState state, RowReason reason, const QString &reply, bool onlyOpen,
                          const Work &also)
{
    write([&](sqlite::Connection &db) {
        if (also)
            also(db);
        db.prepare("UPDATE rows SET state = ?1, reason = ?2, reply = ?3, time = ?4, next_attempt = NULL "
                   "WHERE file = ?5 AND (?6 = 0 OR state NOT IN (4, 5, 7))")
            .bindAll(int(state), int(reason), reply, nowMs(), file, onlyOpen ? 1 : 0)
            .run();
    });
}

// Spreads the result of one delivery attempt over the rows of the copy. Each row gets its state
// from what was said of its own address, if anything, and else from the kind of the whole outcome.
// Rows that are already settled are left alone, so the same outcome can be recorded twice without
// harm.
void RunDatabase::outcome(const host::DeliveryOutcome &outcome, RowReason reason, const Work &also)
{
    using Kind = host::DeliveryOutcome::Kind;
    write([&](sqlite::Connection &db) {
        if (also)
            also(db);
        struct Row {
            QString run;
            int number;
            QString address;
        };
        // The rows are read to the end before the first update, so the select does not run over a
        // table that is being changed.
        QList<Row> rows;
        const auto collect = [&](sqlite::Statement &select) {
            while (select.step()) {
                if (!settled(RowState(select.integer(3))))
                    rows.append({select.text(0), int(select.integer(1)), select.text(2)});
            }
            select.reset();
        };
        collect(db.prepare("SELECT run, row, address, state FROM rows WHERE file = ?").bindAll(outcome.id));
        // Imported rows have no file, because the import does not fill that column, so they are
        // found by Message-ID within their run.
        if (rows.isEmpty() && !outcome.runId.isEmpty()) {   // a copy of a run imported from its journal
            collect(db.prepare("SELECT run, row, address, state FROM rows WHERE message_id = ? AND run = ?")
                        .bindAll(outcome.messageId, outcome.runId));
        }
        QHash<QString, QString> refused;   // lower-case address -> reply
        for (const host::RecipientReply &recipient : outcome.refused)
            refused.insert(recipient.address.toLower(), recipient.reply);
        QSet<QString> delivered;
        for (const QString &address : outcome.delivered)
            delivered.insert(address.toLower());
        auto &update = db.prepare("UPDATE rows SET state = ?, reason = ?, reply = ?, time = ?, next_attempt = ? "
                                  "WHERE run = ? AND row = ?");
        const qint64 now = nowMs();
        for (const Row &row : std::as_const(rows)) {
            const QString address = row.address.toLower();
            RowState state;
            QString reply = outcome.reply;
            // Same precedence as in the journal replay. If an outcome of kind Deferred lists one
            // address as delivered, that row becomes Delivered and the others stay Deferred with
            // the next attempt's time.
            if (refused.contains(address)) {
                state = RowState::Refused;
                reply = refused.value(address);
            } else if (outcome.kind == Kind::Delivered || delivered.contains(address)) {
                state = RowState::Delivered;
            } else if (outcome.kind == Kind::Refused) {
                state = RowState::Refused;
            } else {
                state = outcome.kind == Kind::Deferred ? RowState::Deferred : RowState::InDoubt;
            }
            // The next attempt is bound as NULL for every row and replaced below only for a
            // deferred one, so the value of one row does not carry over to the next.
            update.bindAll(int(state), int(reason), reply, now, nullptr, row.run, row.number);
            if (state == RowState::Deferred && outcome.nextAttempt.isValid())
                update.bind(5, outcome.nextAttempt.toMSecsSinceEpoch());
            update.run();
        }
    });
}

void RunDatabase::sentAgain(const QString &file, const Work &also)
{
    setRows(file, RowState::Queued, RowReason::SentAgainByUser, {}, true, also);
}

void RunDatabase::discarded(const QString &file, const Work &also)
{
    setRows(file, RowState::Discarded, RowReason::DiscardedByUser, {}, true, also);
}

// Unlike sentAgain(), this moves the rows to a new file and does so whatever their state.
// Message-ID and details stay, since it is the same copy under another name.
void RunDatabase::requeued(const QString &oldFile, const QString &newFile)
{
    write([&](sqlite::Connection &db) {
        db.prepare("UPDATE rows SET state = 2, reason = ?, reply = NULL, file = ?, time = ? WHERE file = ?")
            .bindAll(int(RowReason::SentAgainByUser), newFile, nowMs(), oldFile)
            .run();
    });
}

// Finds out whether the database can be written by setting the version to the value it already
// has. That is a full write transaction that alters no content, and a failure reaches the caller
// as an exception.
void RunDatabase::probe()
{
    write([&](sqlite::Connection &db) {
        auto &version = db.prepare("PRAGMA user_version");
        version.step();
        const qint64 at = version.integer(0);
        version.reset();
        db.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(at)).constData());
    });
}

// Runs inside the caller's job and touches only rows at state 0, so nothing that was handed over
// is relabelled. The run's counts must exist, because the trigger adjusts them for each row.
int RunDatabase::markSuppressed(sqlite::Connection &db, const QString &runId)
{
    // The list's address stands on the left of the comparison on purpose to keep: SQLite takes the
    // collation of the left column, here NOCASE. Turned round, the rows' case-sensitive column
    // would decide and addresses in other letter case would be missed.
    db.prepare("UPDATE rows SET state = ?1, reason = ?2, time = ?3, "
               "reply = (SELECT words FROM suppressed s WHERE s.address = rows.address) "
               "WHERE run = ?4 AND state = 0 AND EXISTS (SELECT 1 FROM suppressed s WHERE s.address = rows.address)")
        .bindAll(int(RowState::Suppressed), int(RowReason::OnSuppressionList), nowMs(), runId)
        .run();
    // SQLite counts only the rows the UPDATE itself changed; what the trigger did to counts is not
    // included.
    return int(db.changes());
}

int RunDatabase::leaveOutSuppressed(const QString &runId)
{
    return write([&](sqlite::Connection &db) { return markSuppressed(db, runId); });
}

namespace {

Suppression suppressionAt(const sqlite::Statement &select)
{
    Suppression entry;
    entry.address = select.text(0);
    entry.reason = SuppressionReason(select.integer(1));
    entry.time = fromMs(select, 2);
    entry.runId = select.text(3);
    entry.words = select.text(4);
    return entry;
}

// A LIKE pattern that finds `text` anywhere, its own % and _ taken as they are.
QString containing(const QString &text)
{
    QString escaped = text;
    // The backslash is doubled first. Done last, it would also double the ones just put before %
    // and _. "50%_a" becomes "50\%\_a", which the queries read with ESCAPE '\'.
    escaped.replace(u'\\', u"\\\\"_s).replace(u'%', u"\\%"_s).replace(u'_', u"\\_"_s);
    return u'%' + escaped + u'%';
}

}   // namespace

// Each address is looked up once however often it occurs, ignoring letter case. The results follow
// the order of first mention and carry the spelling stored in the list, which may differ from the
// one asked for.
QList<Suppression> RunDatabase::suppressedAmong(const QStringList &addresses)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT address, reason, time, run, words FROM suppressed WHERE address = ?");
        QList<Suppression> found;
        QSet<QString> seen;
        for (const QString &address : addresses) {
            const QString key = address.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            select.bindAll(address);
            if (select.step())
                found.append(suppressionAt(select));
            select.reset();
        }
        return found;
    });
}

// An empty search gives the pattern "%%", which matches every address. suppressionCount() uses the
// same pattern, so its number fits the pages returned here.
QList<Suppression> RunDatabase::suppressions(const QString &search, int offset, int count)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT address, reason, time, run, words FROM suppressed "
                                  "WHERE address LIKE ?1 ESCAPE '\\' ORDER BY address LIMIT ?2 OFFSET ?3");
        select.bindAll(containing(search), count, offset);
        QList<Suppression> list;
        while (select.step())
            list.append(suppressionAt(select));
        select.reset();
        return list;
    });
}

int RunDatabase::suppressionCount(const QString &search)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT count(*) FROM suppressed WHERE address LIKE ? ESCAPE '\\'");
        select.bindAll(containing(search));
        select.step();
        const int n = int(select.integer(0));
        select.reset();
        return n;
    });
}

namespace {

// Returns whether the address was new. The key ignores letter case, and an address already listed
// keeps its first reason, time and words. An entry without a time gets the present one.
bool addSuppression(sqlite::Connection &db, const Suppression &entry)
{
    auto &insert = db.prepare(
        "INSERT OR IGNORE INTO suppressed(address, reason, time, run, words) VALUES(?, ?, ?, ?, ?)");
    insert.bindAll(entry.address.trimmed(), int(entry.reason),
                   entry.time.isValid() ? entry.time.toMSecsSinceEpoch() : nowMs(), entry.runId, entry.words);
    // An entry that comes from no run is stored with NULL instead of an empty id.
    if (entry.runId.isEmpty())
        insert.bind(4, nullptr);
    insert.run();
    return db.changes() > 0;
}

}   // namespace

// Returns how many addresses were new to the list, so one that occurs twice among the entries
// counts once.
int RunDatabase::suppress(const QList<Suppression> &entries)
{
    return write([&](sqlite::Connection &db) {
        int added = 0;
        for (const Suppression &entry : entries)
            added += addSuppression(db, entry) ? 1 : 0;
        return added;
    });
}

bool RunDatabase::unsuppress(const QString &address)
{
    return write([&](sqlite::Connection &db) {
        // The counted soft bounces go too; left in place, the next one could put the address
        // straight back on the list. This deletion must come first, as the result below is taken
        // from the last statement, the one on the list itself.
        db.prepare("DELETE FROM soft_bounces WHERE address = ?").bindAll(address).run();
        db.prepare("DELETE FROM suppressed WHERE address = ?").bindAll(address).run();
        return db.changes() > 0;
    });
}

QList<inbox::CopyRow> RunDatabase::rowsOfCopy(const QString &messageId) const
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT run, row, address FROM rows WHERE message_id = ? ORDER BY run, row");
        select.bindAll(messageId);
        QList<inbox::CopyRow> list;
        while (select.step())
            list.append({select.text(0), int(select.integer(1)), select.text(2)});
        select.reset();
        return list;
    });
}

std::optional<inbox::CopyRow> RunDatabase::row(const QString &runId, int row) const
{
    return read([&](sqlite::Connection &db) -> std::optional<inbox::CopyRow> {
        auto &select = db.prepare("SELECT address FROM rows WHERE run = ? AND row = ?");
        select.bindAll(runId, row);
        std::optional<inbox::CopyRow> found;
        if (select.step())
            found = inbox::CopyRow{runId, row, select.text(0)};
        select.reset();
        return found;
    });
}

// COLLATE NOCASE ignores letter case and matches the collation of the index rows_by_address, so
// the search need not go through all rows. Rows without a Message-ID have no copy an answer could
// belong to.
std::optional<inbox::CopyRow> RunDatabase::lastRowTo(const QString &address) const
{
    return read([&](sqlite::Connection &db) -> std::optional<inbox::CopyRow> {
        // Newest: of the run made last (of two made in one millisecond, the one inserted last), within
        // a run the copy handed over last.
        auto &select = db.prepare("SELECT rows.run, rows.row, rows.address FROM rows JOIN runs ON runs.id = rows.run "
                                  "WHERE rows.address = ? COLLATE NOCASE AND rows.message_id IS NOT NULL "
                                  "ORDER BY runs.created DESC, runs.rowid DESC, rows.time DESC, rows.row DESC LIMIT 1");
        select.bindAll(address);
        std::optional<inbox::CopyRow> found;
        if (select.step())
            found = inbox::CopyRow{select.text(0), int(select.integer(1)), select.text(2)};
        select.reset();
        return found;
    });
}

// Looks in the cache first and reads the run's request only the first time. The cache lock is not
// held during the read, so two threads may both read the same key, and the second insert then just
// repeats the first. An empty result is remembered as well.
QByteArray RunDatabase::unsubscribeKey(const QString &runId) const
{
    {
        const std::lock_guard lock(m_keysMutex);
        if (const auto found = m_keys.constFind(runId); found != m_keys.cend())
            return *found;
    }
    const QByteArray key = read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT json_extract(request, '$.unsubscribe.key') FROM runs WHERE id = ?");
        select.bindAll(runId);
        const QByteArray value = select.step() ? QByteArray::fromBase64(select.text(0).toLatin1()) : QByteArray();
        select.reset();
        return value;
    });
    const std::lock_guard lock(m_keysMutex);
    m_keys.insert(runId, key);
    return key;
}

// Applies what came back from the inbox: each event may change the state of its row and may put
// the address on the suppression list. All events of one call are one transaction. The two effects
// are separate: the address can be listed even when the row's state was not changed.
void RunDatabase::record(const QList<inbox::RowEvent> &events)
{
    using Kind = inbox::RowEvent::Kind;
    write([&](sqlite::Connection &db) {
        const qint64 now = nowMs();
        for (const inbox::RowEvent &event : events) {
            // Trimming removes the joining space when the status or the words are empty.
            const QString words = QStringList{event.status, event.words}.join(u' ').trimmed();
            // Starts as a hard bounce, and the branches below put in another reason where it
            // applies. The time is left empty, so addSuppression() fills in the present.
            Suppression entry{event.row.address, SuppressionReason::HardBounce, {}, event.row.runId, words};
            bool listed = true;
            switch (event.kind) {
            case Kind::HardBounce:
            case Kind::SoftBounce: {
                const bool hard = event.kind == Kind::HardBounce;
                // A row at state 0 is left alone, as is one that has already come back in some
                // way: a bounce does not replace an earlier unsubscribe or complaint.
                db.prepare("UPDATE rows SET state = ?, reason = ?, reply = ?, time = ? "
                           "WHERE run = ? AND row = ? AND state NOT IN (0, 8, 9, 10, 11)")
                    .bindAll(int(RowState::Bounced), int(hard ? RowReason::HardBounce : RowReason::SoftBounce), words,
                             now, event.row.runId, event.row.row)
                    .run();
                if (!hard) {
                    // The key holds address, run and row, so a second report about the same copy
                    // adds nothing and the count below is one of different copies.
                    db.prepare("INSERT OR IGNORE INTO soft_bounces(address, run, row) VALUES(?, ?, ?)")
                        .bindAll(event.row.address, event.row.runId, event.row.row)
                        .run();
                    auto &count = db.prepare("SELECT count(*) FROM soft_bounces WHERE address = ?");
                    count.bindAll(event.row.address);
                    count.step();
                    // With a limit of 3 the first two copies to bounce leave the address off the
                    // list and the third puts it on.
                    listed = count.integer(0) >= m_softBounceLimit;
                    count.reset();
                    entry.reason = SuppressionReason::SoftBounces;
                }
                break;
            }
            case Kind::Unsubscribed:
            case Kind::Complained: {
                const bool complained = event.kind == Kind::Complained;
                // The excluded states form a ranking: a complaint replaces a bounce or an
                // unsubscribe, an unsubscribe replaces only a bounce among these, and a repeated
                // event changes nothing, so the row keeps the time of the first.
                db.prepare(complained ? "UPDATE rows SET state = ?, reason = 0, time = ? "
                                        "WHERE run = ? AND row = ? AND state NOT IN (0, 10, 11)"
                                      : "UPDATE rows SET state = ?, reason = 0, time = ? "
                                        "WHERE run = ? AND row = ? AND state NOT IN (0, 9, 10, 11)")
                    .bindAll(int(complained ? RowState::Complained : RowState::Unsubscribed), now, event.row.runId,
                             event.row.row)
                    .run();
                entry.reason = complained ? SuppressionReason::Complaint : SuppressionReason::Unsubscribed;
                break;
            }
            }
            if (listed)
                addSuppression(db, entry);
        }
    });
}

// An inbox that was never read gives a default cursor. The seen names are stored as a JSON array.
inbox::InboxCursor RunDatabase::inboxCursor(const QString &inbox)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT uid_validity, last_uid, seen FROM inbox_cursor WHERE inbox = ?");
        select.bindAll(inbox);
        inbox::InboxCursor cursor;
        if (select.step()) {
            cursor.uidValidity = quint32(select.integer(0));
            cursor.lastUid = quint32(select.integer(1));
            for (const QJsonValue &name : QJsonDocument::fromJson(select.text(2).toUtf8()).array())
                cursor.seen.insert(name.toString());
        }
        select.reset();
        return cursor;
    });
}

void RunDatabase::setInboxCursor(const QString &inbox, const inbox::InboxCursor &cursor)
{
    QJsonArray seen;
    for (const QString &name : cursor.seen)
        seen.append(name);
    // The whole entry is replaced, so the cursor passed in must hold all the seen names and not
    // just the new ones. The two 32-bit numbers are widened first, as a large one would turn
    // negative in a plain int.
    write([&](sqlite::Connection &db) {
        db.prepare("INSERT OR REPLACE INTO inbox_cursor(inbox, uid_validity, last_uid, seen) VALUES(?, ?, ?, ?)")
            .bindAll(inbox, qint64(cursor.uidValidity), qint64(cursor.lastUid),
                     QString::fromUtf8(QJsonDocument(seen).toJson(QJsonDocument::Compact)))
            .run();
    });
}

// Brings rows left open into line with where their files are now, and returns how many rows
// changed. The callback runs inside the transaction, so it must not wait for a record of this
// database.
int RunDatabase::reconcile(const std::function<Found(const QString &file)> &where)
{
    // One record, after every record handed in before it: the rows it reads are their latest.
    return write([&](sqlite::Connection &db) {
        struct Open {
            QString file;
            RowState state;
        };
        QList<Open> open;
        // DISTINCT asks once per file and state, however many rows share the copy. The list is
        // complete before any row is updated.
        auto &select = db.prepare(
            "SELECT DISTINCT file, state FROM rows WHERE state IN (1, 2, 3) AND file IS NOT NULL");
        while (select.step())
            open.append({select.text(0), RowState(select.integer(1))});
        select.reset();
        int changed = 0;
        for (const Open &copy : std::as_const(open)) {
            RowState state = copy.state;
            switch (where(copy.file)) {
            case Found::Waiting: state = copy.state == RowState::Handing ? RowState::Queued : copy.state; break;
            case Found::InDoubt: state = RowState::InDoubt; break;
            case Found::Failed: state = RowState::Refused; break;
            // Written to the Outbox never (still being handed over), or filed as sent since.
            case Found::Gone: state = copy.state == RowState::Handing ? RowState::NotSent : RowState::Delivered; break;
            }
            if (state == copy.state)
                continue;
            // The old state is part of the condition, so rows of the same file that stand in
            // another state are handled by their own entry.
            auto &update = db.prepare("UPDATE rows SET state = ?, reason = ?, time = ? WHERE file = ? AND state = ?");
            update.bindAll(int(state),
                           int(state == RowState::NotSent ? RowReason::StoppedWhileHanding : RowReason::FoundAtStart),
                           nowMs(), copy.file, int(copy.state));
            update.run();
            // Must be read before the next statement, which would replace the number with its own.
            changed += int(db.changes());
            if (state == RowState::NotSent)
                db.prepare("UPDATE rows SET file = NULL, message_id = NULL WHERE file = ? AND state = 0")
                    .bindAll(copy.file)
                    .run();
        }
        return changed;
    });
}

}   // namespace host::local

namespace host::local {

// Makes a run without rows and marks it discarded until finishRun() clears the mark. The caller
// then adds rows with addRows() in as many batches as it likes. If the mark cannot be set, the new
// run is deleted again.
mm::Result<RunSummary> RunDatabase::beginRun(const QString &subject, const QJsonObject &request)
{
    auto run = createRun(subject, {}, request);
    if (!run)
        return run;
    try {   // until finishRun: a program killed while writing the rows leaves no run to continue
        discardRun(run->id);
    } catch (const mm::Error &error) {
        (void)deleteRun(run->id);
        return mm::ResultError{error.description()};
    }
    return run;
}

// Clears the mark and checks the suppression list in one transaction, so the run does not become
// usable with listed addresses still waiting to be sent. The check is needed here because
// addRows() does not make it. Returns the number of rows left out.
int RunDatabase::finishRun(const QString &runId)
{
    return write([&](sqlite::Connection &db) {
        db.prepare("UPDATE runs SET discarded = 0 WHERE id = ?").bindAll(runId).run();
        return markSuppressed(db, runId);
    });
}

// Appends a batch and returns the positions, from 0, of entries whose address the run already had,
// in any letter case. They are skipped if oncePerAddress is set and inserted otherwise. For a run
// of 10 rows, a batch with addresses A, B, A and the flag set gives the new rows 11 and 12,
// returns 2 as the only position and raises the row count to 12.
QList<int> RunDatabase::addRows(const QString &runId, const QList<QStringList> &rows, bool oncePerAddress)
{
    return write([&](sqlite::Connection &db) {
        auto &count = db.prepare("SELECT row_count FROM runs WHERE id = ?");
        count.bindAll(runId);
        if (!count.step()) {
            count.reset();
            throw mm::Error(u"The store has no run \"%1\"."_s.arg(runId));
        }
        int next = int(count.integer(0)) + 1;
        count.reset();
        // Repeats within the batch are found too, because the query sees the rows this transaction
        // has just inserted.
        auto &earlier = db.prepare("SELECT 1 FROM rows WHERE address = ?1 COLLATE NOCASE AND run = ?2 LIMIT 1");
        auto &insert = db.prepare("INSERT INTO rows(run, row, address, list_values) VALUES(?, ?, ?, ?)");
        QList<int> repeated;
        const int first = next;
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList &values = rows.at(i);
            earlier.bindAll(values.value(0), runId);
            const bool seen = earlier.step();
            earlier.reset();
            if (seen) {
                repeated.append(i);
                // A skipped entry uses up no number, so the row numbers stay without gaps and
                // row_count is also the highest one.
                if (oncePerAddress)
                    continue;
            }
            insert
                .bindAll(
                    runId, next++, values.value(0),
                    QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact)))
                .run();
        }
        const int added = next - first;
        db.prepare("UPDATE runs SET row_count = row_count + ? WHERE id = ?").bindAll(added, runId).run();
        // Inserts do not fire the trigger, so the new rows are added to the not-sent total by
        // hand.
        db.prepare("UPDATE counts SET n = n + ? WHERE run = ? AND state = ?")
            .bindAll(added, runId, int(RowState::NotSent))
            .run();
        return repeated;
    });
}

// Returns one list per requested row, in the order asked. A row that does not exist gives an empty
// list, so positions still match.
QList<QStringList> RunDatabase::rowValues(const QString &runId, const QList<int> &rows)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT address, list_values FROM rows WHERE run = ? AND row = ?");
        QList<QStringList> list;
        list.reserve(rows.size());
        for (int row : rows) {
            select.bindAll(runId, row);
            QStringList values;
            if (select.step()) {
                const QString kept = select.text(1);
                // Rows written by createRun() or taken from a journal have no stored values, so
                // their address is the only one known here.
                if (kept.isEmpty()) {
                    values.append(select.text(0));
                } else {
                    for (const QJsonValue &value : QJsonDocument::fromJson(kept.toUtf8()).array())
                        values.append(value.toString());
                }
            }
            select.reset();
            list.append(values);
        }
        return list;
    });
}

// Like rowsToContinue(), but in pages: the caller passes the last number it received. A row that
// has left these states by the next call does not shift the page, as it would with an offset.
QList<int> RunDatabase::rowsToSend(const QString &runId, bool withInDoubt, int after, int count)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT row FROM rows WHERE run = ?1 AND row > ?2 "
                                  "AND (state = 0 OR (?3 AND state IN (1, 6))) ORDER BY row LIMIT ?4");
        select.bindAll(runId, after, withInDoubt ? 1 : 0, count);
        QList<int> list;
        while (select.step())
            list.append(int(select.integer(0)));
        select.reset();
        return list;
    });
}

// The condition must stay the same as in rowsToSend(), or the total would not match the rows its
// pages deliver.
int RunDatabase::countToSend(const QString &runId, bool withInDoubt)
{
    return read([&](sqlite::Connection &db) {
        auto &select = db.prepare(
            "SELECT COUNT(*) FROM rows WHERE run = ?1 AND (state = 0 OR (?2 AND state IN (1, 6)))");
        select.bindAll(runId, withInDoubt ? 1 : 0);
        const int n = select.step() ? int(select.integer(0)) : 0;
        select.reset();
        return n;
    });
}

}   // namespace host::local
