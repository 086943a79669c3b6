/*
 * Keeps a searchable list of the store's messages in the folder_index table, so folders can be
 * paged without opening each file. Changes are built as functions (put, remove, move, setState)
 * that a caller runs inside a database write, alone through apply() or joined by both(). Each
 * change that touches a row also adds a numbered record to an in-memory log after the commit, and
 * changesSince() turns that log into the entries a reader must refresh. The files remain the
 * source: repair() compares the table with the directories and corrects it, and rebuild() does so
 * from an empty table. Rows are found by folder and file name, with the sub-folder stored beside
 * them.
 */
#include "FolderIndex.h"

#include "MimeMessage.h"
#include "Outbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// Files are added and removed by a repair in records of this many, so delivery going on
// meanwhile never waits long for a commit.
constexpr int repairBatch = 500;

// An invalid time is stored as 0, and fromMs() reads 0 or NULL back as an invalid time, so a
// missing date survives the round trip.
qint64 toMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

QDateTime fromMs(const sqlite::Statement &statement, int column)
{
    if (statement.isNull(column) || statement.integer(column) == 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(statement.integer(column), Qt::UTC);
}

// The columns every read selects, in this order.
#define ENTRY_COLUMNS "folder, sub, file, date, sender, recipients, subject, state, state_time, size"

// An entry's name is "<sub>/<file>", or the file alone in a folder without sub-folders.
QString nameOf(const QString &sub, const QString &file)
{
    return sub.isEmpty() ? file : sub + u'/' + file;
}

// The column numbers follow ENTRY_COLUMNS and the values follow the fields of IndexEntry. Columns
// 1 and 2 are joined into one name, so from there on the two orders are shifted by one. A change
// to either list must be made here too.
IndexEntry entryAt(const sqlite::Statement &select)
{
    return {select.text(0),    nameOf(select.text(1), select.text(2)),
            fromMs(select, 3), select.text(4),
            select.text(5),    select.text(6),
            select.text(7),    fromMs(select, 8),
            select.integer(9)};
}

QList<IndexEntry> entriesOf(sqlite::Statement &select)
{
    QList<IndexEntry> list;
    while (select.step())
        list.append(entryAt(select));
    // Ends the read: a statement left unfinished would keep its read of the database open.
    select.reset();
    return list;
}

void bindTime(sqlite::Statement &statement, int index, const QDateTime &time)
{
    if (time.isValid())
        statement.bind(index, time.toMSecsSinceEpoch());
    else
        statement.bind(index, nullptr);
}

// For one recipient A with the reply "550 no" this gives "; refused: A (550 no)", ready to append
// to another state text. Both values go into a single arg() call, so a "%2" inside an address is
// not taken for a placeholder.
QString refusedText(const QList<RecipientReply> &refused)
{
    QStringList parts;
    for (const RecipientReply &reply : refused)
        parts.append(u"%1 (%2)"_s.arg(reply.address, reply.reply));
    return parts.isEmpty() ? QString() : u"; refused: "_s + parts.join(u", "_s);
}

QString senderOf(const MimeMessage &message)
{
    const QString address = message.fromAddress();
    const QString name = message.fromName();
    return name.isEmpty() ? address : u"%1 <%2>"_s.arg(name, address);
}

// Names with a leading dot are not messages, nor folders that hold them; the Outbox's .inflight is
// one and is read separately in namesOnDisk().
bool isMessageName(const QString &name)
{
    return !name.startsWith(u'.');
}

}   // namespace

QString recipientsOf(const MimeMessage &message)
{
    QStringList all;
    for (const AddressField field : {AddressField::To, AddressField::Cc, AddressField::Bcc})
        all += message.addresses(field);
    return all.join(u", "_s);
}

FolderIndex::FolderIndex(QString storeRoot, RunDatabase &database)
    : m_storeRoot(std::move(storeRoot)), m_database(database)
{
}

void FolderIndex::logged(const QString &folder, const QString &name)
{
    const std::lock_guard lock(m_logMutex);
    // Numbers rise by one without gaps, also when the oldest record is dropped. changesSince()
    // relies on this to compute a position in the log from a number.
    m_log.push_back({++m_last, folder, name});
    if (m_log.size() > logSize)
        m_log.pop_front();
}

void FolderIndex::logAfterCommit(const QString &folder, const QString &name)
{
    // Logged only once the change is committed: a reader told of it earlier would query the table
    // and still find the old row.
    m_database.afterCommit([this, folder, name] { logged(folder, name); });
}

// "cur/a" and plain "a" both give "a", the part by which rows are found.
QString FolderIndex::fileOf(const QString &name)
{
    return name.section(u'/', -1);
}

FolderIndex::Change FolderIndex::put(IndexEntry entry)
{
    return [this, entry = std::move(entry)](sqlite::Connection &db) {
        auto &insert = db.prepare("INSERT OR REPLACE INTO folder_index(folder, file, sub, date, sender, recipients, "
                                  "subject, state, state_time, size) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // "new/a" is split into sub "new" and file "a"; a name without a slash gets an empty sub.
        const QString sub = entry.name.contains(u'/') ? entry.name.section(u'/', 0, -2) : QString();
        insert.bindAll(entry.folder, fileOf(entry.name), sub, toMs(entry.date), entry.from, entry.to, entry.subject,
                       entry.state);
        // The first eight values are bound by bindAll(); the last two follow by position. Unlike
        // the date, an invalid state time is stored as NULL, not 0.
        bindTime(insert, 9, entry.stateTime);
        insert.bind(10, entry.size);
        insert.run();
        logAfterCommit(entry.folder, entry.name);
    };
}

FolderIndex::Change FolderIndex::remove(QString folder, QString name)
{
    return [this, folder = std::move(folder), name = std::move(name)](sqlite::Connection &db) {
        db.prepare("DELETE FROM folder_index WHERE folder = ? AND file = ?").bindAll(folder, fileOf(name)).run();
        // Removing a message the table does not hold is no error and leaves no log record, so
        // readers are not sent news of nothing.
        if (db.changes() > 0)
            logAfterCommit(folder, name);
    };
}

FolderIndex::Change FolderIndex::move(QString folder, QString name, QString toFolder, QString toName, QString state,
                                      QDateTime stateTime, qint64 size)
{
    // The values are captured by copy because the change runs later, when the caller's arguments
    // may be gone.
    return [=, this](sqlite::Connection &db) {
        // The row is copied inside the database, so date, sender, recipients and subject need no
        // new reading of the file. A negative size keeps the old one: -1 on a row of 2048 stays
        // 2048, while 3000 replaces it.
        auto &copy = db.prepare(
            "INSERT OR REPLACE INTO folder_index(folder, file, sub, date, sender, recipients, subject, state, "
            "state_time, size) SELECT ?1, ?2, ?3, date, sender, recipients, subject, ?4, ?5, "
            "CASE WHEN ?6 < 0 THEN size ELSE ?6 END FROM folder_index WHERE folder = ?7 AND file = ?8");
        copy.bindAll(toFolder, fileOf(toName), toName.contains(u'/') ? toName.section(u'/', 0, -2) : QString(), state);
        bindTime(copy, 5, stateTime);
        copy.bind(6, size);
        copy.bind(7, folder);
        copy.bind(8, fileOf(name));
        copy.run();
        // This must be read before remove() below, whose DELETE would change the count. A missing
        // source row is made good from the file, which therefore has to be at its new place
        // already.
        if (db.changes() == 0) {   // queued before the index knew it: read at its new place
            if (auto read = entryOfFile(toFolder, toName))
                put(std::move(*read))(db);
        } else {
            logAfterCommit(toFolder, toName);
        }
        // Last, because the copy reads the old row. Source and destination are logged as separate
        // places, so a reader can drop one and add the other.
        remove(folder, name)(db);
    };
}

FolderIndex::Change FolderIndex::setState(QString folder, QString name, QString state, QDateTime stateTime)
{
    return [=, this](sqlite::Connection &db) {
        auto &update = db.prepare("UPDATE folder_index SET state = ?, state_time = ? WHERE folder = ? AND file = ?");
        // bindAll() fills only the first parameter here; the time needs bindTime() so that an
        // invalid one becomes NULL, and the rest follow by number.
        update.bindAll(state);
        bindTime(update, 2, stateTime);
        update.bind(3, folder);
        update.bind(4, fileOf(name));
        update.run();
        if (db.changes() > 0)
            logAfterCommit(folder, name);
    };
}

// Both changes run on the same connection within one write, in this order, so the second sees what
// the first did.
FolderIndex::Change FolderIndex::both(Change first, Change second)
{
    return [first = std::move(first), second = std::move(second)](sqlite::Connection &db) {
        first(db);
        second(db);
    };
}

void FolderIndex::apply(const Change &change)
{
    m_database.writeWith(change);
}

QString FolderIndex::stateOf(const DeliveryState &state)
{
    // Doubt takes precedence over any reply or refusal. Otherwise the text says "waiting" until a
    // reply is known, with recipients refused so far appended in both cases.
    if (!state.inDoubtReason.isEmpty())
        return state.inDoubtReason;
    const QString refused = refusedText(state.refused);
    if (state.lastReply.isEmpty())
        return u"waiting"_s + refused;
    // The count is shown as at least 1, because a reply implies an attempt: 0 attempts with the
    // reply "timeout" reads "attempt 1 failed: timeout". The number is filled in first and the
    // reply last, so percent signs in the server's text are left alone.
    return u"attempt %1 failed: %2"_s.arg(std::max(state.attempts, 1)).arg(state.lastReply) + refused;
}

QString FolderIndex::sentState(const QString &refused)
{
    return refused.isEmpty() ? u"sent"_s : u"sent; refused: "_s + refused;
}

QString FolderIndex::failedState(const QString &reply)
{
    return u"refused: "_s + reply;
}

IndexEntry FolderIndex::entryOf(const MimeMessage &message, const QString &folder, const QString &name,
                                const QString &filePath, qint64 size, const DeliveryState *state)
{
    IndexEntry entry{folder, name, {}, senderOf(message), recipientsOf(message), message.subject(), {}, {}, size};
    entry.date = QDateTime::fromString(message.header(u"Date"_s).trimmed(), Qt::RFC2822Date);
    // A missing or unreadable Date header falls back to the file's modification time, so the entry
    // still has a date to show.
    if (!entry.date.isValid())
        entry.date = QFileInfo(filePath).lastModified();
    if (folder == outboxFolder || folder == inDoubtFolder) {
        // Without a known state a default one is used. The state time means different things by
        // folder: since when in doubt, or when the next attempt is due.
        const DeliveryState none;
        const DeliveryState &delivery = state ? *state : none;
        entry.state = stateOf(delivery);
        entry.stateTime = folder == inDoubtFolder ? delivery.inDoubtSince : delivery.nextAttempt;
    } else if (folder == failedFolder) {
        // Failed and sent messages carry their result in a header of their own file, so their
        // state can be restored from disk alone. Drafts match no branch and keep an empty state.
        entry.state = failedState(message.header(failureHeader));
    } else if (folder != draftsFolder) {
        entry.state = sentState(message.header(refusedHeader));
    }
    return entry;
}

QString FolderIndex::filePath(const QString &folder, const QString &name) const
{
    return QDir(m_storeRoot).filePath(folder + u'/' + name);
}

QString FolderIndex::pathOnDisk(const QString &folder, const QString &name) const
{
    const QString path = filePath(folder, name);
    // The name keeps saying "new/a" while the file is in .inflight, so callers need not know of
    // the hand-over. Only the Outbox has this second place.
    if (folder == outboxFolder && !QFileInfo::exists(path))   // being handed to the server
        return QDir(m_storeRoot).filePath(outboxFolder + u"/.inflight/"_s + QFileInfo(name).fileName());
    return path;
}

FolderIndex::Place FolderIndex::placeOf(const QString &path) const
{
    const QFileInfo file(path);
    // A path "<root>/Sent/Old/cur/a" gives "Sent/Old/cur" here, then folder "Sent/Old" and name
    // "cur/a". The file must lie in such a sub-folder, since the last directory is taken as part
    // of the name.
    const QString sub = QDir(m_storeRoot).relativeFilePath(file.absolutePath());   // ".../cur"
    return {sub.section(u'/', 0, -2), sub.section(u'/', -1) + u'/' + file.fileName()};
}

std::optional<IndexEntry> FolderIndex::entryOfFile(const QString &folder, const QString &name) const
{
    const QString path = pathOnDisk(folder, name);
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const auto message = MimeMessage::readFile(path);
    // A file that cannot be parsed still gets an entry, with the error in place of the subject, so
    // it stays visible in its folder. Nothing is returned only when there is no file.
    if (!message)
        return IndexEntry{folder, name, info.lastModified(), {}, {}, {}, message.error(), {}, info.size()};
    std::optional<DeliveryState> state;
    if (folder == outboxFolder || folder == inDoubtFolder) {
        // The state file is looked up under the Outbox for messages in doubt as well.
        state = Outbox::readStateFile(QDir(m_storeRoot).filePath(outboxFolder), QFileInfo(name).fileName());
    }
    return entryOf(*message, folder, name, path, info.size(), state ? &*state : nullptr);
}

QList<IndexEntry> FolderIndex::page(const QString &folder, const std::optional<QString> &after, int count) const
{
    QList<IndexEntry> list;
    m_database.readWith([&](sqlite::Connection &db) {
        // Pages continue from a file name, not from a row count, so messages arriving or leaving
        // do not shift them. With files 1 to 5 and a count of 2, the first page is 5, 4, and after
        // "cur/4" come 3, 2. The message named by `after` need not exist any more.
        if (!after) {
            list = entriesOf(
                db.prepare("SELECT " ENTRY_COLUMNS " FROM folder_index WHERE folder = ? ORDER BY file DESC LIMIT ?")
                    .bindAll(folder, count));
        } else {
            list = entriesOf(db.prepare("SELECT " ENTRY_COLUMNS " FROM folder_index WHERE folder = ? AND file < ? "
                                        "ORDER BY file DESC LIMIT ?")
                                 .bindAll(folder, fileOf(*after), count));
        }
    });
    return list;
}

std::optional<IndexEntry> FolderIndex::entry(const QString &folder, const QString &name) const
{
    QList<IndexEntry> found;
    m_database.readWith([&](sqlite::Connection &db) {
        found = entriesOf(db.prepare("SELECT " ENTRY_COLUMNS " FROM folder_index WHERE folder = ? AND file = ?")
                              .bindAll(folder, fileOf(name)));
    });
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<QList<FolderIndex::Changed>> FolderIndex::changesSince(qint64 since, qint64 &last) const
{
    QList<FolderIndex::Place> changed;
    {
        const std::lock_guard lock(m_logMutex);
        // Taken under the same lock as the records, so `last` matches exactly what is returned and
        // the next call can start from it.
        last = m_last;
        if (since >= m_last)
            return QList<Changed>();
        // With records 101 to 200 kept, since 100 can still be answered, but since 99 needs record
        // 100, which is gone. The caller gets no list then, as opposed to an empty one, which
        // means nothing changed.
        if (m_log.empty() || m_log.front().number > since + 1)
            return std::nullopt;   // older than the log
        QSet<QString> seen;
        // With the first record 101 and since 150, the offset is 50, which is record 151. A
        // message changed several times is taken once, as only its present state is read below.
        for (auto entry = m_log.begin() + (since + 1 - m_log.front().number); entry != m_log.end(); ++entry) {
            if (!seen.contains(entry->folder + u'\n' + entry->name)) {
                seen.insert(entry->folder + u'\n' + entry->name);
                changed.append({entry->folder, entry->name});
            }
        }
    }
    QList<Changed> list;
    // The log's lock is released before the database is read, so commits can go on logging. An
    // entry may thus be newer than `last`; it is then simply reported again next time.
    for (const Place &place : std::as_const(changed)) {
        if (auto now = entry(place.folder, place.name)) {
            list.append({std::move(*now), false});
            continue;
        }
        IndexEntry removed;   // only where it was
        removed.folder = place.folder;
        removed.name = place.name;
        list.append({std::move(removed), true});
    }
    return list;
}

qint64 FolderIndex::lastChange() const
{
    const std::lock_guard lock(m_logMutex);
    return m_last;
}

QList<IndexEntry> FolderIndex::all() const
{
    QList<IndexEntry> list;
    m_database.readWith([&](sqlite::Connection &db) {
        list = entriesOf(db.prepare("SELECT " ENTRY_COLUMNS " FROM folder_index ORDER BY folder, file").bindAll());
    });
    return list;
}

QStringList FolderIndex::folders() const
{
    QStringList list{draftsFolder, outboxFolder, inDoubtFolder, failedFolder};
    // Sent Items and its sub-folders, depth first.
    QStringList pending{sentItemsFolder};
    while (!pending.isEmpty()) {
        // A folder is listed before its sub-folders, which are queued for their own turn. Hidden
        // and reserved names are left out, so new and cur are not mistaken for folders.
        const QString folder = pending.takeFirst();
        list.append(folder);
        const QStringList names =
            QDir(QDir(m_storeRoot).filePath(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            if (isMessageName(name) && !maildir::reservedNames.contains(name))
                pending.append(folder + u'/' + name);
        }
    }
    // Folders known only to the table are added, so repair() also visits one whose directory is
    // gone and can remove its rows.
    m_database.readWith([&](sqlite::Connection &db) {
        auto &select = db.prepare("SELECT DISTINCT folder FROM folder_index");
        while (select.step()) {
            if (!list.contains(select.text(0)))
                list.append(select.text(0));
        }
        select.reset();
    });
    return list;
}

QStringList FolderIndex::namesOnDisk(const QString &folder) const
{
    const QDir root(QDir(m_storeRoot).filePath(folder));
    QStringList names;
    const auto add = [&](const QString &sub, const QString &prefix) {
        const QStringList files = QDir(root.filePath(sub)).entryList(QDir::Files);
        for (const QString &file : files) {
            if (isMessageName(file))
                names.append(prefix + file);
        }
    };
    // This folder holds its files directly, so their names have no sub-folder part.
    if (folder == inDoubtFolder) {
        add(u"."_s, {});
        return names;
    }
    add(u"new"_s, u"new/"_s);
    add(u"cur"_s, u"cur/"_s);
    if (folder == outboxFolder)
        add(u".inflight"_s, u"new/"_s);   // listed where it waited until its outcome
    return names;
}

FolderIndex::Repair FolderIndex::repair()
{
    Repair repair;
    for (const QString &folder : folders()) {
        const QStringList onDisk = namesOnDisk(folder);
        // Starts as all names in the table; each name found on disk is taken out, and what remains
        // has no file. With a and b indexed and b and c on disk, c is added and a removed.
        QSet<QString> indexed;
        m_database.readWith([&](sqlite::Connection &db) {
            auto &select = db.prepare("SELECT sub, file FROM folder_index WHERE folder = ?");
            select.bindAll(folder);
            while (select.step())
                indexed.insert(nameOf(select.text(0), select.text(1)));
            select.reset();
        });
        QList<IndexEntry> added;
        const auto addNow = [&] {
            if (added.isEmpty())
                return;
            // A file moved meanwhile by delivery is left to the record of its move.
            apply([&, this](sqlite::Connection &db) {
                for (const IndexEntry &entry : std::as_const(added)) {
                    // The files were read before this write began, so each is looked for again;
                    // one that has left since must not come back as a row.
                    if (QFileInfo::exists(pathOnDisk(entry.folder, entry.name))) {
                        put(entry)(db);
                        ++repair.added;
                    }
                }
            });
            added.clear();
        };
        for (const QString &name : onDisk) {
            if (indexed.remove(name))
                continue;
            // Reading and parsing happen outside the database write. With 1200 new files the
            // writes hold 500, 500 and, from the call after the loop, 200 entries.
            if (auto entry = entryOfFile(folder, name))
                added.append(std::move(*entry));
            if (added.size() >= repairBatch)
                addNow();
        }
        addNow();
        if (!indexed.isEmpty()) {
            apply([&, this](sqlite::Connection &db) {
                for (const QString &name : std::as_const(indexed)) {
                    // The listing may be out of date by now, so a row goes only if its file is
                    // still absent, with .inflight considered for the Outbox.
                    if (!QFileInfo::exists(pathOnDisk(folder, name))) {
                        remove(folder, name)(db);
                        ++repair.removed;
                    }
                }
            });
        }
    }
    return repair;
}

FolderIndex::Repair FolderIndex::rebuild()
{
    // With the table empty, repair() finds each file on disk missing and reads it anew. The two
    // are separate writes, so readers can meet a partly filled table meanwhile.
    m_database.writeWith([](sqlite::Connection &db) { db.exec("DELETE FROM folder_index"); });
    return repair();
}

}   // namespace host::local
