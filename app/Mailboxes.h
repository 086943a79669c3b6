#pragma once

#include "host/Runs.h"
#include "host/local/FolderIndex.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>

namespace host::local {
class LocalStore;
}

namespace app {

// The folders the host's main window lists, and what it shows of their messages.
struct Mailbox {
    enum class Kind { Drafts, Outbox, InDoubt, Sent, Failed, Runs };
    Kind kind = Kind::Drafts;
    QString title;    // "Sent Items/Corvane Mass Mailer" for a sub-folder
    QString folder;   // the folder as the store's index names it; empty for the mailing runs
};

// Drafts, Outbox, in doubt, Sent Items with its sub-folders, Failed, the mailing runs.
QList<Mailbox> mailboxes(const host::local::LocalStore &store);
// The message as the preview shows it: headers and plain text (an HTML body as text). `id` is a
// run's id for the mailing runs, else the message file.
QString previewText(host::local::LocalStore &store, const Mailbox &mailbox, const QString &id);

// The messages of one folder, newest first (in the order they arrived), as the main window lists
// them: read from the store's folder index a page at a time as the view shows them. update()
// reads only what changed since the list last looked and changes only those rows, so the work
// per delivery event does not grow with the folder. The mailing runs are read from the runs and
// their counts, newest first.
class FolderListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DateColumn, ToColumn, SubjectColumn, StateColumn, ColumnCount };
    // Rows read at a time.
    static constexpr int pageSize = 200;

    explicit FolderListModel(host::local::LocalStore &store, QObject *parent = nullptr);

    // Shows the folder from its newest message.
    void show(const Mailbox &mailbox);
    const Mailbox &mailbox() const { return m_mailbox; }
    // Brings the rows up to date with the index. For the mailing runs, the runs named in `runs`
    // are read again; with none named (something else changed them), every run.
    void update(const QSet<QString> &runs = {});

    // What the window acts on: the Outbox's id for the Outbox and in doubt, the run's id for the
    // mailing runs, else the message file's path.
    QString id(int row) const;
    // The message file of the row; empty for a run.
    QString filePath(int row) const;
    // The folder and name of the row's entry in the index.
    host::local::FolderIndex::Place place(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // Where an entry goes among the rows, newest first.
    qsizetype positionOf(const host::local::IndexEntry &entry) const;
    qsizetype rowOf(const QString &name) const;
    void insertEntry(const host::local::IndexEntry &entry);
    void removeAt(qsizetype row);
    QString stateText(const host::local::IndexEntry &entry) const;
    host::local::IndexEntry runEntry(const host::RunSummary &run) const;
    void loadRuns();

    host::local::LocalStore &m_store;
    Mailbox m_mailbox;
    QList<host::local::IndexEntry> m_rows;   // for runs: the run's id as name, its counts as state
    bool m_more = false;                     // the index holds more rows than read
    qint64 m_seen = 0;                       // the index's last change read
};

}   // namespace app
