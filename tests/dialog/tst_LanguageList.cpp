/*
 * Checks how the language and help files of the program folder are listed and turned into entries.
 * FileList gives the names matching a mask, languageEntries makes sorted upper-case language names
 * of them, and helpFile finds the help file for such a name. The program folder is shared state of
 * the language code, so a test gets a temporary one before it runs and the setting is cleared
 * after it.
 */
#include "dialog/LanguageList.h"
#include "language/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Creates an empty file, since the tests look at names alone. A failed QVERIFY2 leaves only this
// helper, not the calling test, which goes on with the file missing but is marked as failed.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

}   // namespace

class tst_LanguageList : public QObject
{
    Q_OBJECT

private slots:
    // The Languages folder is made before the path is set, so the code under test finds a
    // complete, empty program folder.
    void init()
    {
        m_folder.emplace();   // a program folder of its own for every test
        QVERIFY(m_folder->isValid());
        QVERIFY(QDir(m_folder->path()).mkpath(u"Languages"_s));
        language::setProgramFolder(m_folder->path());
    }
    void cleanup()
    {
        // The path is cleared first, so the language code is not left pointing at a folder that
        // the next line deletes.
        language::setProgramFolder({});
        m_folder.reset();
    }

    // Two names match *.lng in different case. The hidden file and the folder match it too but are
    // left out, and notes.txt fails the mask. The result is sorted before comparing, so no order
    // is asked of FileList itself.
    void fileListTakesOrdinaryFilesMatchingWithoutRegardToCase()
    {
        const QDir folder(root().filePath(u"Languages"_s));
        touch(folder.filePath(u"English.lng"_s));
        touch(folder.filePath(u"turkish.LNG"_s));
        touch(folder.filePath(u".hidden.lng"_s));
        touch(folder.filePath(u"notes.txt"_s));
        QVERIFY(folder.mkdir(u"folder.lng"_s));
        QCOMPARE(sorted(dialog::FileList(folder.filePath(u"*.lng"_s))),
                 QStringList({u"English.lng"_s, u"turkish.LNG"_s}));
        QCOMPARE(dialog::FileList(folder.filePath(u"?otes.*"_s)), QStringList({u"notes.txt"_s}));
    }

    // Callers must expect a list with one empty string, not an empty list, both for an empty
    // folder and for a missing one.
    void fileListWithoutMatchHoldsOneEmptyName()
    {
        QCOMPARE(dialog::FileList(root().filePath(u"Languages/*.lng"_s)), QStringList({QString()}));
        QCOMPARE(dialog::FileList(root().filePath(u"missing/*.lng"_s)), QStringList({QString()}));
    }

    void languageEntries_data()
    {
        QTest::addColumn<QStringList>("fileNames");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("any mix of cases")
            << QStringList{u"turkish.LNG"_s, u"English.lng"_s} << QStringList{u"ENGLISH"_s, u"TURKISH"_s};
        // The name is cut at its first dot, so Pt.Br.lng becomes PT and not PT.BR.
        QTest::newRow("first part only") << QStringList{u"Pt.Br.lng"_s} << QStringList{u"PT"_s};
        // The empty name that FileList gives when nothing matches must not turn into an empty
        // entry.
        QTest::newRow("no file: the one empty name") << QStringList{QString()} << QStringList{};
        // Two files whose names differ only in case make one entry, because duplicates are dropped
        // after the change to upper case.
        QTest::newRow("same name twice") << QStringList{u"ENGLISH.lng"_s, u"english.lng"_s}
                                         << QStringList{u"ENGLISH"_s};
        QTest::newRow("sorted") << QStringList{u"zulu.lng"_s, u"Arabic.lng"_s, u"Malay.lng"_s}
                                << QStringList{u"ARABIC"_s, u"MALAY"_s, u"ZULU"_s};
    }
    void languageEntries()
    {
        QFETCH(QStringList, fileNames);
        QFETCH(QStringList, entries);
        QCOMPARE(dialog::languageEntries(fileNames), entries);
    }

    void languageFilesOfTheProgramFolder()
    {
        touch(root().filePath(u"Languages/English.lng"_s));
        touch(root().filePath(u"Languages/English.chm"_s));
        QCOMPARE(dialog::languageEntries(dialog::FileList(dialog::languageFileMask())), QStringList({u"ENGLISH"_s}));
        QCOMPARE(dialog::FileList(dialog::helpFileMask()), QStringList({u"English.chm"_s}));
    }

    void helpFileIsFoundWithoutRegardToCase()
    {
        touch(root().filePath(u"Languages/English.CHM"_s));
        // The path comes back in the spelling on disk, not in the one asked for; on a file system
        // that heeds case no other spelling would open.
        QCOMPARE(dialog::helpFile(u"ENGLISH"_s), root().filePath(u"Languages/English.CHM"_s));
        QCOMPARE(dialog::helpFile(u"TURKISH"_s), QString());
        // The path given would lead to the existing file, so the empty result shows that a name
        // with folders in it is refused, not merely not found.
        QCOMPARE(dialog::helpFile(u"../Languages/English"_s), QString());   // no path reaches outside
    }

private:
    const QTemporaryDir &root() const { return *m_folder; }

    // Optional, so that init can build a new folder and cleanup can delete it while the test
    // object lives on.
    std::optional<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(tst_LanguageList)
#include "tst_LanguageList.moc"
