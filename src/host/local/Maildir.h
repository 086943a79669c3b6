#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Maildir folders: messages are written to tmp/ and renamed into new/ or cur/, so a folder
// never holds half a message, even when the program is killed while writing.
namespace host::local::maildir {

inline const QStringList reservedNames{QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp")};

// A file name unique to this process and sortable by time: "<seconds>.M<micros>P<pid>Q<n>.<host>".
QString uniqueName();

// Creates the folder with its cur, new and tmp directories (those missing).
mm::Result<> create(const QString &folder);

enum class Sync { No, Yes };

// Writes a message into folder/<subdir>/<name> through tmp/. Returns the final path.
// Sync::Yes flushes the file and the directory to disk before returning.
mm::Result<QString> store(const QString &folder, const QString &subdir, const QString &name, const QByteArray &bytes,
                          Sync sync);
// The first half of store(): writes the message completely to folder/tmp/<name> (flushed to disk
// with Sync::Yes), for the caller to move it. Returns its path; nothing is left on an error.
mm::Result<QString> writeTemp(const QString &folder, const QString &name, const QByteArray &bytes, Sync sync);

// Renames a file atomically, flushing the target directory when asked.
mm::Result<> move(const QString &from, const QString &to, Sync sync);

// The messages of a folder (new/ then cur/ together), ordered by file name, as full paths.
QStringList messageFiles(const QString &folder);

}   // namespace host::local::maildir
