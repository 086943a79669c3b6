#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// Folders of the local store are directories; these rules are the same for contact and mail folders.
namespace host::local {

// The store's one order of names: without regard to case, ties by exact text, so that it
// never depends on the order the file system lists entries in.
bool folderNameLess(const QString &a, const QString &b);

// The visible entries of one kind (QDir::Dirs or QDir::Files) of a directory in that order.
// Hidden entries (".name") and the reserved names (a Maildir's cur, new, tmp) are left out.
// Throws mm::Error when the directory cannot be read.
QStringList sortedEntries(const QString &directory, QDir::Filters kind, const QStringList &reserved = {});

// Throws mm::Error when `name` cannot be a new sub-folder of `directory`: empty, "." or "..",
// holding "/", hidden, reserved, or taken (by a folder or a file).
void checkNewFolderName(const QString &directory, const QString &name, const QStringList &reserved = {});

}   // namespace host::local
