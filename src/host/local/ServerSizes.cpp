/*
 * Keeps each server's size limit in a map and mirrors it on disk as one JSON object: construction
 * loads it, a changed limit rewrites the whole file, and lookups read only the map.
 */
#include "ServerSizes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace host::local {

ServerSizes::ServerSizes(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject sizes = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = sizes.begin(); entry != sizes.end(); ++entry) {
        // A value that is not an integer gives 0 here and is dropped like a size of 0 or less.
        const qint64 size = entry.value().toInteger();
        if (size > 0)
            m_sizes.insert(entry.key(), size);
    }
}

QString ServerSizes::pathIn(const QString &storeRoot)
{
    return QDir(storeRoot).filePath(u"Outbox/.server-sizes"_s);
}

void ServerSizes::record(const QString &server, std::optional<qint64> size)
{
    const qint64 limit = size.value_or(0);
    const std::lock_guard lock(m_mutex);
    // An absent server counts as 0, so hearing "no limit" from an unknown one ends here without a
    // write.
    if (m_sizes.value(server, 0) == std::max<qint64>(limit, 0))
        return;
    if (limit > 0)
        m_sizes.insert(server, limit);
    else
        m_sizes.remove(server);
    QJsonObject sizes;
    for (auto entry = m_sizes.cbegin(); entry != m_sizes.cend(); ++entry)
        sizes.insert(entry.key(), entry.value());
    QDir().mkpath(QFileInfo(m_path).path());   // a store no program opened yet (--check-account)
    // Replaces the old file only on commit, so an interrupted write leaves the previous sizes
    // readable.
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(sizes).toJson(QJsonDocument::Compact)) >= 0)
        file.commit();
}

qint64 ServerSizes::limit(const QString &server) const
{
    const std::lock_guard lock(m_mutex);
    return m_sizes.value(server, 0);
}

qint64 lowerLimit(qint64 own, qint64 server)
{
    // A plain minimum would let 0 win: (0, 500) must give 500, and (300, 0) gives 300.
    if (own <= 0)
        return std::max<qint64>(server, 0);
    return server > 0 ? std::min(own, server) : own;
}

}   // namespace host::local
