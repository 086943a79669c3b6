/*
 * Checks the splash window's texts in two languages and its version line, its picture and its
 * progress bar. The language is loaded before the form is built, because the form takes its texts
 * while it is constructed. The program folder is set once for all rows and cleared at the end.
 */
#include "dialog/SplashForm.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

using namespace Qt::StringLiterals;
using dialog::SplashForm;

class tst_SplashForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR)); }
    void cleanupTestCase() { language::setProgramFolder({}); }

    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("loading");
        QTest::addColumn<QString>("version");
        QTest::newRow("English 2.0") << u"ENGLISH"_s << 2 << 0 << u"Loading..."_s << u"Version: 2.0"_s;
        QTest::newRow("Turkish 2.0") << u"TURKISH"_s << 2 << 0 << u"Yükleniyor..."_s << u"Sürüm: 2.0"_s;
        // The two parts are whole numbers joined by a dot: 10 and 12 give 10.12, with neither part
        // cut to one digit.
        QTest::newRow("numbers in decimal") << u"ENGLISH"_s << 10 << 12 << u"Loading..."_s << u"Version: 10.12"_s;
    }
    void texts()
    {
        QFETCH(QString, language);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, loading);
        QFETCH(QString, version);
        language::LoadLanguageFile(language);
        const SplashForm splash(major, minor);
        QCOMPARE(splash.findChild<QLabel *>(u"Label1"_s)->text(), u"Corvane Mass Mailer"_s);
        QCOMPARE(splash.findChild<QLabel *>(u"Label3"_s)->text(), loading);
        QCOMPARE(splash.findChild<QLabel *>(u"lblVersion"_s)->text(), version);
        QVERIFY(!splash.findChild<QLabel *>(u"Picture1"_s)->pixmap().isNull());
        // The public member and the child found by name must be the same widget, so progress set
        // through PB1 shows in the window.
        QCOMPARE(splash.findChild<QProgressBar *>(u"PB1"_s), splash.PB1);
    }
};

QTEST_MAIN(tst_SplashForm)
#include "tst_SplashForm.moc"
