/*
 * Writes message files so that a reader of the folder sees each one whole or not at all.
 * writeTemp() puts the bytes into tmp/, move() renames the file to its final place, and store()
 * runs the two in that order and removes the temporary file when the rename fails. With Sync::Yes
 * the file is flushed before the rename and the target directory after it. messageFiles() lists
 * new/ and cur/ but not tmp/, so a message still being written does not show up.
 */
#include "Maildir.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace host::local::maildir {
namespace {

// Works on a directory as well as a file. move() passes the target directory, because fsync on the
// file alone does not secure its new name.
mm::Result<> syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return mm::ResultError{
            u"%1 cannot be opened to flush it: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno)))};
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        return mm::ResultError{u"%1 cannot be flushed to disk."_s.arg(path)};
    return {};
}

}   // namespace

QString uniqueName()
{
    // The counter tells names apart when two calls fall into the same microsecond.
    static std::atomic<int> counter = 0;   // several threads may name files
    // A slash would end the file name and a colon starts the flags in a Maildir name, so both
    // become octal escapes.
    static const QString host = QSysInfo::machineHostName().replace(u'/', u"\\057"_s).replace(u':', u"\\072"_s);
    const qlonglong micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // At 1700000000000042 microseconds the first call in process 812 gives
    // 1700000000.M000042P812Q00000001 and the host. The zero padding keeps names in time order
    // when they are compared as text.
    return u"%1.M%2P%3Q%4.%5"_s.arg(micros / 1000000)
        .arg(micros % 1000000, 6, 10, QChar(u'0'))
        .arg(qlonglong(::getpid()))
        .arg(++counter, 8, 10, QChar(u'0'))
        .arg(host);
}

mm::Result<> create(const QString &folder)
{
    // mkpath() also succeeds for a directory that exists, so an existing folder can be passed
    // again.
    for (const QString &sub : reservedNames) {
        if (!QDir().mkpath(QDir(folder).filePath(sub)))
            return mm::ResultError{u"The mail folder %1 cannot be created."_s.arg(folder)};
    }
    return {};
}

mm::Result<QString> writeTemp(const QString &folder, const QString &name, const QByteArray &bytes, Sync sync)
{
    const QString temp = QDir(folder).filePath(u"tmp/"_s + name);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return mm::ResultError{u"The message cannot be written to %1: %2"_s.arg(folder, file.errorString())};
    // flush() hands QFile's buffer to the system; without it the fsync below would miss bytes
    // still held in the program.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (written && sync == Sync::Yes && ::fsync(file.handle()) != 0) {
        file.close();
        QFile::remove(temp);
        return mm::ResultError{u"The message cannot be flushed to disk in %1."_s.arg(folder)};
    }
    file.close();
    if (!written) {
        QFile::remove(temp);
        return mm::ResultError{u"The message cannot be written to %1: %2"_s.arg(folder, file.errorString())};
    }
    return temp;
}

mm::Result<QString> store(const QString &folder, const QString &subdir, const QString &name, const QByteArray &bytes,
                          Sync sync)
{
    const auto temp = writeTemp(folder, name, bytes, sync);
    if (!temp)
        return temp;
    const QString target = QDir(folder).filePath(subdir + u'/' + name);
    if (const auto moved = move(*temp, target, sync); !moved) {
        QFile::remove(*temp);
        return mm::ResultError{moved.error()};
    }
    return target;
}

mm::Result<> move(const QString &from, const QString &to, Sync sync)
{
    // rename() replaces an existing target in one step, but only within one file system.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        return mm::ResultError{
            u"%1 cannot be moved to %2: %3"_s.arg(from, to, QString::fromLocal8Bit(strerror(errno)))};
    }
    if (sync == Sync::Yes)
        return syncPath(QFileInfo(to).absolutePath());
    return {};
}

QStringList messageFiles(const QString &folder)
{
    QStringList files;
    for (const QString &sub : {u"new"_s, u"cur"_s}) {
        const QDir dir(QDir(folder).filePath(sub));
        const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (!name.startsWith(u'.'))
                files.append(dir.filePath(name));
        }
    }
    // Compares names without their directory, so messages of new/ and cur/ mix. Names from
    // uniqueName() start with the time, which puts the oldest first.
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    return files;
}

}   // namespace host::local::maildir
