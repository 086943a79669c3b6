/*
 * Checks how a HelpViewer turns the stored viewer command and a help file into either a program
 * start or a call to show the file in a window. Both ways out are callbacks given to the
 * constructor, so the tests record what would be started or shown and choose whether it succeeds.
 * A command with text in it goes to the start callback with the file as last argument; a blank one
 * goes to the window callback. The English language file is loaded once beforehand, because the
 * error texts come from it.
 */
#include "dialog/DialogSettings.h"
#include "dialog/HelpViewer.h"
#include "host/local/IniSettingsStore.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using dialog::HelpViewer;

namespace {

struct Start {
    QString program;
    QStringList arguments;
};

// Stands in for the window callback where a command is given. It returns an error, so a viewer
// that wrongly took the window path would fail the check instead of passing unnoticed.
mm::Result<> noWindow(const QString &)
{
    return mm::ResultError{u"no window in this test"_s};
}

}   // namespace

class tst_HelpViewer : public QObject
{
    Q_OBJECT

private slots:
    // The messages are the English language file's, as the add-in loads a language first.
    void initTestCase()
    {
        // The folder must be set before the load, which looks for ENGLISH there. It is cleared
        // afterwards, and the loaded texts stay in use for the error messages checked below.
        language::setProgramFolder(QStringLiteral(MM_PROGRAM_DIR));
        language::LoadLanguageFile(QStringLiteral("ENGLISH"));
        language::setProgramFolder({});
    }

    void open_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const QString file = u"/opt/mailer/Languages/ENGLISH.chm"_s;
        QTest::newRow("program alone") << u"xchm"_s << u"xchm"_s << QStringList{file};
        QTest::newRow("with arguments") << u"okular --unique"_s << u"okular"_s << QStringList{u"--unique"_s, file};
        // The quotes group the words and are then dropped: the program is the path with its space,
        // and no quote reaches the start callback.
        QTest::newRow("quoted path with space")
            << u"\"/opt/help viewer/view\""_s << u"/opt/help viewer/view"_s << QStringList{file};
        // No shell reads the command, so the semicolon separates nothing: it becomes the first
        // argument, rm the second and the file the third.
        QTest::newRow("shell characters stay arguments")
            << u"xchm ; rm"_s << u"xchm"_s << QStringList{u";"_s, u"rm"_s, file};
    }
    void open()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QList<Start> starts;
        const HelpViewer viewer(
            command,
            [&starts](const QString &p, const QStringList &a) {
                starts.append({p, a});
                return true;
            },
            noWindow);
        QVERIFY(!viewer.builtIn());
        QVERIFY(viewer.open(u"/opt/mailer/Languages/ENGLISH.chm"_s).ok());
        // One start per open: a second entry would mean the viewer tried again or split the
        // command into two programs.
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].program, program);
        QCOMPARE(starts[0].arguments, arguments);
    }

    void failedStartIsReported()
    {
        // The start callback answers false, which open must turn into an error naming both the
        // program and the HelpViewer setting, so that the user knows what to change.
        const HelpViewer refused(
            u"xchm"_s, [](const QString &, const QStringList &) { return false; }, noWindow);
        const mm::Result<> opened = refused.open(u"a.chm"_s);
        QVERIFY(!opened);
        QVERIFY(opened.error().contains(u"\"xchm\""_s));
        QVERIFY(opened.error().contains(u"\"HelpViewer\""_s));
    }

    void realStartOfAMissingProgramFails()
    {
        const HelpViewer viewer(
            u"/nonexistent/chm-viewer"_s,
            [](const QString &p, const QStringList &a) { return QProcess::startDetached(p, a); }, noWindow);
        QVERIFY(!viewer.open(u"a.chm"_s));
    }

    void emptyCommandShowsTheHelpInTheWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("empty") << QString();
        // Blanks alone count as no command, so this row must behave just like the empty one.
        QTest::newRow("spaces") << u"   "_s;
    }
    void emptyCommandShowsTheHelpInTheWindow()
    {
        QFETCH(QString, command);
        bool started = false;
        QStringList shown;
        const HelpViewer viewer(
            command, [&started](const QString &, const QStringList &) { return started = true; },
            [&shown](const QString &file) -> mm::Result<> {
                shown.append(file);
                if (file == u"broken.chm")
                    return mm::ResultError{u"damaged"_s};
                return {};
            });
        QVERIFY(viewer.builtIn());
        QVERIFY(viewer.open(u"a.chm"_s).ok());
        // The window callback's own error must come back unchanged, with no attempt to start a
        // program instead.
        const mm::Result<> broken = viewer.open(u"broken.chm"_s);
        QCOMPARE(broken.error(), u"damaged"_s);
        QCOMPARE(shown, QStringList({u"a.chm"_s, u"broken.chm"_s}));
        QVERIFY(!started);
    }

    void commandIsASetting()
    {
        QTemporaryDir root;
        host::local::IniSettingsStore store(root.path());
        QCOMPARE(HelpViewer::read(store), QString());   // never written: the built-in window
        QVERIFY(
            store
                .SaveSetting(dialog::settingsApplication(), dialog::settingsSection(), u"HelpViewer"_s, u"kchmviewer"_s)
                .ok());
        QCOMPARE(HelpViewer::read(store), u"kchmviewer"_s);
    }
};

// No GUI application is created; the window is a mere callback here, so the tests need no display.
QTEST_GUILESS_MAIN(tst_HelpViewer)
#include "tst_HelpViewer.moc"
