#pragma once

#include "RunDatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <optional>

namespace host::local {

class MimeMessage;
struct DeliveryState;

// The Outbox's folders as the index names them: waiting messages (new/<id>) and those in doubt (<id>).
inline const QString outboxFolder = QStringLiteral("Outbox");
inline const QString inDoubtFolder = QStringLiteral("Outbox/.indoubt");
inline const QString failedFolder = QStringLiteral("Failed");
inline const QString draftsFolder = QStringLiteral("Drafts");
inline const QString sentItemsFolder = QStringLiteral("Sent Items");

// The To, Cc and Bcc addresses of a message, as the lists and the preview show them.
QString recipientsOf(const MimeMessage &message);

// One message file of a store folder, as the lists show it.
struct IndexEntry {
    QString folder;   // below the store's root: "Drafts", "Outbox", "Outbox/.indoubt", "Sent Items/x", "Failed"
    QString name;     // the file below the folder: "cur/<file>", "new/<id>"; in doubt the bare id
    QDateTime date;   // the message's Date, else the file's time
    QString from;
    QString to;   // every recipient: To, Cc and Bcc
    QString subject;
    QString state;         // what became of it: "sent", "refused: ...", the last failure, why in doubt
    QDateTime stateTime;   // the next attempt (Outbox) or since when in doubt; invalid when none
    qint64 size = 0;       // of the file, in bytes

    friend bool operator==(const IndexEntry &, const IndexEntry &) = default;
};

// The index of the store's folders, in the store's database: what the main window's lists read
// instead of parsing message files. Messages stay files; the index says what is where.
//
// It is written where a file is written, moved or removed, once: the change is committed with
// the record of that step (the Outbox's hand-over or outcome, the user's send again or discard)
// where there is one, else alone. A kill between the file and the record leaves a mismatch that
// repair() settles from the files at the next start; rebuild() makes the index from the files
// alone.
//
// Lists follow it through a log of the last changes, kept in memory (only the program that has
// the store open writes it): each committed change takes the next number, and a list asks what
// changed after the number it last saw. Thread-safe.
class FolderIndex
{
public:
    using Change = RunDatabase::Work;

    FolderIndex(QString storeRoot, RunDatabase &database);

    // Changes, to commit with the record of the step they follow, or alone with apply().
    Change put(IndexEntry entry);
    Change remove(QString folder, QString name);
    // The entry moves with its file; `size` < 0 keeps its size. An entry the index lacks is made
    // from the file at its new place.
    Change move(QString folder, QString name, QString toFolder, QString toName, QString state, QDateTime stateTime,
                qint64 size = -1);
    Change setState(QString folder, QString name, QString state, QDateTime stateTime);
    static Change both(Change first, Change second);
    void apply(const Change &change);

    // The entry of a message as its file says, for a file `name` in `folder`; the Outbox's
    // delivery state gives the state of a message waiting or in doubt.
    static IndexEntry entryOf(const MimeMessage &message, const QString &folder, const QString &name,
                              const QString &filePath, qint64 size, const DeliveryState *state = nullptr);
    // Reads the file (a file that is no message is listed with the reason); nullopt when there
    // is no such file.
    std::optional<IndexEntry> entryOfFile(const QString &folder, const QString &name) const;
    // What the index says of a message waiting or in doubt with this delivery state.
    static QString stateOf(const DeliveryState &state);
    // What a sent copy with these refused recipients ("<address>: <reply>; ...") says; a failed one.
    static QString sentState(const QString &refused);
    static QString failedState(const QString &reply);

    QString filePath(const QString &folder, const QString &name) const;
    // Where the file is now: a waiting message being handed to the server is in Outbox/.inflight.
    QString pathOnDisk(const QString &folder, const QString &name) const;
    // The folder below the store's root and the name in it of a message file of a Maildir folder.
    struct Place {
        QString folder;
        QString name;
    };
    Place placeOf(const QString &path) const;

    // Up to `count` entries of the folder, newest first (by file name: the order messages
    // arrived in, for Maildir names), after the entry named `after` (from the newest when null).
    QList<IndexEntry> page(const QString &folder, const std::optional<QString> &after, int count) const;
    // The file of an entry's name, without its sub-folder: what the lists are ordered by.
    static QString fileOf(const QString &name);
    std::optional<IndexEntry> entry(const QString &folder, const QString &name) const;
    // The entries changed after change number `since`, of every folder, each once, as they are
    // now; a removed one with only its folder and name, and `removed` set. `last` is the number to
    // ask from next. Nullopt when the log no longer reaches back that far: read the list again.
    struct Changed {
        IndexEntry entry;
        bool removed = false;
    };
    std::optional<QList<Changed>> changesSince(qint64 since, qint64 &last) const;
    qint64 lastChange() const;
    // Changes kept in the log; a list that looks less often reads its folder again.
    static constexpr size_t logSize = 100000;
    // Every entry of every folder, by folder and name (for a comparison with the files).
    QList<IndexEntry> all() const;

    // Settles the index with the files: entries whose file is gone are removed, files the index
    // lacks are read and added. Only the names are compared: files the index has are not read
    // again.
    struct Repair {
        int added = 0;
        int removed = 0;
    };
    Repair repair();
    // Forgets the index and makes it again from every file.
    Repair rebuild();

private:
    // The folders the index covers: the fixed ones, the sub-folders of Sent Items and any
    // other folder a sent copy was filed in.
    QStringList folders() const;
    QStringList namesOnDisk(const QString &folder) const;

    // After the change of (folder, name) is committed: the next number in the log.
    void logged(const QString &folder, const QString &name);
    void logAfterCommit(const QString &folder, const QString &name);

    QString m_storeRoot;
    RunDatabase &m_database;

    struct Logged {
        qint64 number;
        QString folder;
        QString name;
    };
    mutable std::mutex m_logMutex;   // guards the members below
    std::deque<Logged> m_log;
    qint64 m_last = 0;
};

}   // namespace host::local
