#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace host::local {

// The largest message each SMTP server said it takes (SIZE in its last EHLO reply), kept in a
// file of the store, so that the check before sending knows a server's limit before any copy
// goes, in this program and the next. The SMTP client records it where it reads EHLO; the check
// reads it. Thread-safe: every delivery thread's connection records.
class ServerSizes
{
public:
    // Reads what the file holds; a missing or unreadable file holds nothing.
    explicit ServerSizes(QString path);

    // The file of the store at storeRoot.
    static QString pathIn(const QString &storeRoot);

    // What `server` (the transport's url) offered: a limit in bytes, 0 (SIZE without a limit)
    // or nullopt (no SIZE): only a limit is kept. The file is written only when it changes; a
    // file that cannot be written loses the hint, never a message.
    void record(const QString &server, std::optional<qint64> size);
    // The limit `server` offered when last heard; 0: none known.
    qint64 limit(const QString &server) const;

private:
    const QString m_path;
    mutable std::mutex m_mutex;   // guards m_sizes and the file
    QHash<QString, qint64> m_sizes;
};

// The largest message an account takes: the lower of its own limit and its server's, each
// 0 for none.
qint64 lowerLimit(qint64 own, qint64 server);

}   // namespace host::local
