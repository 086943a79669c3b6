#pragma once

#include "QtPrinters.h"
#include "sources/MergeResultModel.h"
#include "sources/SourceImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

namespace sources {

inline void PrintTo(ImportStatus status, std::ostream *os)
{
    static const char *const names[] = {"Imported", "NoEmailField", "Failed"};
    *os << names[int(status)];
}

inline void PrintTo(const Field &field, std::ostream *os)
{
    ::PrintTo(field.name, os);
    *os << "@" << field.column;
}

inline void PrintTo(const SkippedRow &skipped, std::ostream *os)
{
    *os << "row " << skipped.row << " ";
    ::PrintTo(skipped.value, os);
    *os << (skipped.reason == SkipReason::EmptyAddress ? " (empty)" : " (invalid)");
}

}   // namespace sources

// A file made by the build: the test workbooks and Monitor.mdb.
inline QString fixture(const char *name)
{
    return QDir(QString::fromUtf8(SOURCES_FIXTURES)).filePath(QString::fromUtf8(name));
}

// Files written by a test into a folder of its own, and the merge result list they go to.
class SourcesTest : public testing::Test
{
protected:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Checks the rows given by number (from 0), as a user ticking them.
    void tick(std::initializer_list<int> rows)
    {
        for (const int row : rows)
            ASSERT_TRUE(m_list.setData(m_list.index(row, 0), Qt::Checked, Qt::CheckStateRole));
    }

    QTemporaryDir m_dir;
    sources::MergeResultModel m_list;
};
