/*
 * Supplies the main window with its list of mailboxes, the preview text and a table model of one
 * mailbox's rows. The model keeps m_rows sorted by before(), and its lookups are binary searches
 * that depend on that order. show() loads the first page and notes the index's last change in
 * m_seen, update() applies what changed since then row by row, and fetchMore() continues below the
 * last row. Mailing runs use the same rows, converted by runEntry(), but are read all at once and
 * have no folder or file.
 */
#include "Mailboxes.h"

#include "host/local/HtmlText.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"
#include "runs/RunResultsModel.h"
#include "runs/RunTexts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace app {

using host::local::IndexEntry;

namespace {

using host::local::MimeMessage;

QString folderPath(const host::local::LocalStore &store, const QString &relative)
{
    return QDir(store.root()).filePath(relative);
}

// Sub-folders of a Maildir folder, depth first, by name.
void addSubFolders(const host::local::LocalStore &store, const QString &relative, QList<Mailbox> &list)
{
    // Sorting by name here, together with the recursion right after each append, gives the order
    // A, A/B, C for folders A and C where A contains B.
    const QStringList names =
        QDir(folderPath(store, relative)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // Hidden folders and the names Maildir keeps for its own use are not mailboxes, so they
        // are neither listed nor searched.
        if (name.startsWith(u'.') || host::local::maildir::reservedNames.contains(name))
            continue;
        const QString sub = relative + u'/' + name;
        // The path relative to the store's root serves as the title and as the folder name in the
        // index.
        list.append({Mailbox::Kind::Sent, sub, sub});
        addSubFolders(store, sub, list);
    }
}

QString shortTime(const QDateTime &time)
{
    return time.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

// Newest first; the same order as the index's pages.
bool before(const IndexEntry &a, const IndexEntry &b)
{
    return host::local::FolderIndex::fileOf(a.name) > host::local::FolderIndex::fileOf(b.name);
}

}   // namespace

QList<Mailbox> mailboxes(const host::local::LocalStore &store)
{
    using namespace host::local;
    // The order here is the order on screen, and the main window falls back to the first entry
    // when its current folder disappears.
    QList<Mailbox> list{
        {Mailbox::Kind::Drafts, u"Drafts"_s, draftsFolder},
        {Mailbox::Kind::Outbox, u"Outbox"_s, outboxFolder},
        {Mailbox::Kind::InDoubt, u"In doubt"_s, inDoubtFolder},
        {Mailbox::Kind::Sent, u"Sent Items"_s, sentItemsFolder},
    };
    addSubFolders(store, sentItemsFolder, list);
    list.append({Mailbox::Kind::Failed, u"Failed"_s, failedFolder});
    list.append({Mailbox::Kind::Runs, u"Mailing runs"_s, {}});
    return list;
}

QString previewText(host::local::LocalStore &store, const Mailbox &mailbox, const QString &id)
{
    if (mailbox.kind == Mailbox::Kind::Runs) {
        // The run may have been deleted since the list was read, so a missing one gives a sentence
        // to show rather than an error.
        const auto run = store.runs().run(id);
        if (!run)
            return u"The store has no run %1."_s.arg(id);
        const QString end = run->lastEnd.isEmpty() ? u"not ended (going on, or the program stopped)"_s : run->lastEnd;
        return u"Subject: %1\nStarted: %2\nRows: %3\n%4\nLast pass: %5\n\nOpen it (Enter or double-click) for the "
               "result of every row."_s.arg(run->subject, run->created.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s))
                   .arg(run->counts.rows)
                   .arg(runs::countsText(run->counts), end);
    }
    const auto message = MimeMessage::readFile(id);
    // The reason why the file cannot be read becomes the preview itself.
    if (!message)
        return message.error();
    const QString plain = message->plainBody();
    // The plain text part is preferred; the HTML is converted only when the plain text is empty.
    const QString body = plain.isEmpty() ? host::local::htmlToPlainText(message->htmlBody()) : plain;
    QStringList lines{u"From: %1 <%2>"_s.arg(message->fromName(), message->fromAddress()),
                      u"To: %1"_s.arg(host::local::recipientsOf(*message)), u"Subject: %1"_s.arg(message->subject()),
                      u"Message-ID: %1"_s.arg(message->messageId())};
    const QStringList attachments = [&] {
        QStringList names;
        for (const auto &attachment : message->attachments())
            names.append(attachment.fileName);
        return names;
    }();
    if (!attachments.isEmpty())
        lines.append(u"Attachments: %1"_s.arg(attachments.join(u", "_s)));
    return lines.join(u'\n') + u"\n\n"_s + body;
}

// The store is held by reference and has to outlive the model.
FolderListModel::FolderListModel(host::local::LocalStore &store, QObject *parent)
    : QAbstractTableModel(parent), m_store(store)
{
}

void FolderListModel::show(const Mailbox &mailbox)
{
    beginResetModel();
    m_mailbox = mailbox;
    m_rows.clear();
    // Stays false for the runs, which are read completely, so the view never asks for another page
    // of them.
    m_more = false;
    if (mailbox.kind == Mailbox::Kind::Runs) {
        loadRuns();
    } else {
        m_seen = m_store.index().lastChange();   // before the page: a change between the two is read again
        m_rows = m_store.index().page(mailbox.folder, std::nullopt, pageSize);
        // A full page is taken to mean that there may be more. A folder of exactly 200 messages
        // therefore causes one further read, which comes back empty and clears the flag; 199
        // messages cause none.
        m_more = m_rows.size() == pageSize;
    }
    endResetModel();
}

void FolderListModel::loadRuns()
{
    for (const host::RunSummary &run : m_store.runs().runs())
        m_rows.append(runEntry(run));
    std::stable_sort(m_rows.begin(), m_rows.end(), before);   // run ids tell when they started
}

IndexEntry FolderListModel::runEntry(const host::RunSummary &run) const
{
    // The values below follow the order of IndexEntry's fields, so a change of that order has to
    // be repeated here. The columns are reused: a run of 120 rows shows "120 rows" under To and
    // its counts under State.
    const QString unfinished = run.unfinished() ? u" (unfinished)"_s : QString();
    return {{},
            run.id,
            run.created,
            {},
            u"%1 rows"_s.arg(run.counts.rows),
            run.subject,
            runs::countsText(run.counts) + unfinished,
            {},
            0};
}

void FolderListModel::update(const QSet<QString> &runs)
{
    if (m_mailbox.kind == Mailbox::Kind::Runs) {
        if (runs.isEmpty()) {   // a run added, deleted or changed by something that does not name it
            show(m_mailbox);
            return;
        }
        for (const QString &id : runs) {
            // Whether the row is listed and whether the run still exists decide the action: both
            // means replace, a row without a run means remove, a run without a row means insert,
            // and neither means nothing to do.
            const qsizetype row = rowOf(id);
            const auto run = m_store.runs().run(id);
            if (row >= 0 && run) {
                m_rows[row] = runEntry(*run);
                emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
            } else if (row >= 0) {
                removeAt(row);
            } else if (run) {
                insertEntry(runEntry(*run));
            }
        }
        return;
    }
    const auto changes = m_store.index().changesSince(m_seen, m_seen);
    if (!changes) {   // more changed than the index keeps in mind
        // Starting over puts the list back to its first page and takes a new m_seen.
        show(m_mailbox);
        return;
    }
    for (const auto &changed : *changes) {
        // The index reports changes for all its folders, and this list shows one.
        if (changed.entry.folder != m_mailbox.folder)
            continue;
        // A change that the first page already contained can be reported again. That does no harm,
        // since the row is found and simply overwritten.
        const qsizetype row = rowOf(changed.entry.name);
        if (row >= 0 && !changed.removed) {
            m_rows[row] = changed.entry;   // the same place: its state changed
            emit dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
            continue;
        }
        // An entry that was both added and removed since the last look has no row and is marked
        // removed, so neither branch applies.
        if (row >= 0)
            removeAt(row);
        else if (!changed.removed)
            insertEntry(changed.entry);
    }
}

qsizetype FolderListModel::positionOf(const IndexEntry &entry) const
{
    // Gives m_rows.size() for an entry older than every row read. The result is meaningful only
    // while m_rows is sorted by before().
    return std::lower_bound(m_rows.begin(), m_rows.end(), entry, before) - m_rows.begin();
}

qsizetype FolderListModel::rowOf(const QString &name) const
{
    // A key with just a name is enough, because before() compares nothing else.
    IndexEntry key;
    key.name = name;
    const qsizetype row = positionOf(key);
    // The search also yields a position for a name that is not listed, so the name found there has
    // to be compared.
    return row < m_rows.size() && m_rows.at(row).name == name ? row : -1;
}

void FolderListModel::insertEntry(const IndexEntry &entry)
{
    const qsizetype row = positionOf(entry);
    // With 200 rows read and more in the index, an older entry gets position 200 and is left out.
    // Adding it could skip messages that lie between, because fetchMore() continues from the last
    // row.
    if (row == m_rows.size() && m_more)
        return;   // beyond the rows read: it comes with the next page
    beginInsertRows({}, int(row), int(row));
    m_rows.insert(row, entry);
    endInsertRows();
}

void FolderListModel::removeAt(qsizetype row)
{
    beginRemoveRows({}, int(row), int(row));
    m_rows.removeAt(row);
    endRemoveRows();
}

QString FolderListModel::id(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    switch (m_mailbox.kind) {
    case Mailbox::Kind::Runs: return m_rows.at(row).name;
    case Mailbox::Kind::Outbox:
    // The outbox's calls take the bare file name as id, without the rest of the index name.
    case Mailbox::Kind::InDoubt: return QFileInfo(m_rows.at(row).name).fileName();
    default: return filePath(row);
    }
}

QString FolderListModel::filePath(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_mailbox.kind == Mailbox::Kind::Runs)
        return {};
    // Asked for at each call rather than stored with the row.
    return m_store.index().pathOnDisk(m_mailbox.folder, m_rows.at(row).name);
}

host::local::FolderIndex::Place FolderListModel::place(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return {m_mailbox.folder, m_rows.at(row).name};
}

int FolderListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FolderListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FolderListModel::stateText(const IndexEntry &entry) const
{
    if (m_mailbox.kind == Mailbox::Kind::InDoubt)
        return u"in doubt since %1: %2"_s.arg(shortTime(entry.stateTime), entry.state);
    // A waiting message without a valid time for its next attempt falls through to its plain
    // state.
    if (m_mailbox.kind == Mailbox::Kind::Outbox && entry.stateTime.isValid())
        return u"next attempt %1 (%2)"_s.arg(shortTime(entry.stateTime), entry.state);
    return entry.state;
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const IndexEntry &entry = m_rows.at(index.row());
    // The state can be longer than its column, so that column alone repeats its text as a tooltip.
    if (role != Qt::DisplayRole && !(role == Qt::ToolTipRole && index.column() == StateColumn))
        return {};
    switch (index.column()) {
    case DateColumn: return shortTime(entry.date);
    case ToColumn: return entry.to;
    case SubjectColumn: return entry.subject;
    case StateColumn: return stateText(entry);
    default: return {};
    }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order has to match the Column enum. value() gives an empty string for a section outside
    // the list.
    static const QStringList titles{u"Date"_s, u"To"_s, u"Subject"_s, u"State"_s};
    return titles.value(section);
}

bool FolderListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void FolderListModel::fetchMore(const QModelIndex &parent)
{
    // The check for rows protects constLast(), which must not be called on an empty list.
    if (!canFetchMore(parent) || m_rows.isEmpty())
        return;
    // This refers into m_rows, so it has to be used before the new page is appended.
    const IndexEntry &last = m_rows.constLast();
    const QList<IndexEntry> page = m_store.index().page(m_mailbox.folder, last.name, pageSize);
    m_more = page.size() == pageSize;
    if (page.isEmpty())
        return;
    // The last row is inclusive: 50 entries added to 200 rows are rows 200 to 249.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(page);
    endInsertRows();
}

}   // namespace app
