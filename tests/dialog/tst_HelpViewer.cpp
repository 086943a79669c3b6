#include "dialog/DialogSettings.h"
#include "dialog/HelpViewer.h"
#include "host/local/IniSettingsStore.h"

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

} // namespace

class tst_HelpViewer : public QObject
{
    Q_OBJECT

private slots:
    void open_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const QString file = u"/opt/mailer/Languages/ENGLISH.chm"_s;
        QTest::newRow("program alone") << u"xchm"_s << u"xchm"_s << QStringList{file};
        QTest::newRow("with arguments") << u"okular --unique"_s << u"okular"_s << QStringList{u"--unique"_s, file};
        QTest::newRow("quoted path with space") << u"\"/opt/help viewer/view\""_s << u"/opt/help viewer/view"_s
                                                << QStringList{file};
        QTest::newRow("shell characters stay arguments") << u"xchm ; rm"_s << u"xchm"_s
                                                         << QStringList{u";"_s, u"rm"_s, file};
    }
    void open()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QList<Start> starts;
        const HelpViewer viewer(command, [&starts](const QString &p, const QStringList &a) {
            starts.append({p, a});
            return true;
        });
        QVERIFY(viewer.open(u"/opt/mailer/Languages/ENGLISH.chm"_s));
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].program, program);
        QCOMPARE(starts[0].arguments, arguments);
    }

    void failedStartIsReported()
    {
        const HelpViewer refused(u"xchm"_s, [](const QString &, const QStringList &) { return false; });
        QVERIFY(!refused.open(u"a.chm"_s));
        QVERIFY(refused.failureText().contains(u"\"xchm\""_s));
        bool started = false;
        const HelpViewer empty(QString(), [&started](const QString &, const QStringList &) { return started = true; });
        QVERIFY(!empty.open(u"a.chm"_s));
        QVERIFY(!started);
    }

    void realStartOfAMissingProgramFails()
    {
        const HelpViewer viewer(u"/nonexistent/chm-viewer"_s,
                                [](const QString &p, const QStringList &a) { return QProcess::startDetached(p, a); });
        QVERIFY(!viewer.open(u"a.chm"_s));
    }

    void defaultIsTheFirstViewerInPath_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << u"xdg-open"_s;
        QTest::newRow("only xdg-open") << QStringList{u"xdg-open"_s} << u"xdg-open"_s;
        QTest::newRow("kchmviewer before xdg-open") << QStringList{u"xdg-open"_s, u"kchmviewer"_s} << u"kchmviewer"_s;
        QTest::newRow("xchm first") << QStringList{u"kchmviewer"_s, u"xchm"_s} << u"xchm"_s;
    }
    void defaultIsTheFirstViewerInPath()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        QTemporaryDir bin;
        for (const QString &name : installed) {
            QFile program(QDir(bin.path()).filePath(name));
            QVERIFY(program.open(QIODevice::WriteOnly));
            QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        const QString found = HelpViewer::defaultCommand();
        qputenv("PATH", path);
        QCOMPARE(found, expected);
    }

    void commandIsASetting()
    {
        QTemporaryDir root;
        host::local::IniSettingsStore store(root.path());
        QCOMPARE(HelpViewer::read(store), HelpViewer::defaultCommand());
        QVERIFY(store.SaveSetting(dialog::settingsApplication(), dialog::settingsSection(), u"HelpViewer"_s,
                                  u"kchmviewer"_s).ok());
        QCOMPARE(HelpViewer::read(store), u"kchmviewer"_s);
    }
};

QTEST_GUILESS_MAIN(tst_HelpViewer)
#include "tst_HelpViewer.moc"
