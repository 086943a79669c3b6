#pragma once

#include "QtPrinters.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A program folder of its own with a Languages folder; language files are written as bytes.
class LanguageFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(u"Languages"_s));
        language::setProgramFolder(m_root.path());
    }
    void TearDown() override { language::setProgramFolder({}); }

    void writeLanguage(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(QDir(m_root.path()).filePath(u"Languages/"_s + fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file of `count` lines "<k>=text <k>".
    static QByteArray numberedLines(int count, const char *header = "English/0/x")
    {
        QByteArray bytes = QByteArray("0=") + header + "\r\n";
        for (int k = 1; k < count; ++k)
            bytes += QByteArray::number(k) + "=text " + QByteArray::number(k) + "\r\n";
        return bytes;
    }

    QTemporaryDir m_root;
};
