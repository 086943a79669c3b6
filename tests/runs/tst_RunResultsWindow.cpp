// The Results window of a mailing run: its texts in the language loaded, its CSV in English,
// and "Send again to these" over the rows that did not get their copy. Runs offscreen.

#include "host/local/IniSettingsStore.h"
#include "host/local/RunDatabase.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "runs/RunResultsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using Kind = host::DeliveryOutcome::Kind;

// init gives each test and each data row a new run of three rows in one shared database, with
// English loaded. sendThreeRows records the copies and their outcomes there, and the window is
// opened on that run. What "Send again" does is a function the tests pass in, so they see which
// rows are chosen and nothing is sent.
class tst_RunResultsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void showsTheLanguageLoadedAndSavesEnglishCsv();
    void sendAgainTakesOnlyRowsWithoutTheirCopy_data();
    void sendAgainTakesOnlyRowsWithoutTheirCopy();
    void columnsFitTheirTextsAndKeepTheWidthsTheUserSets();

private:
    // Rows 1 and 2 go out in one copy, row 3 in another; the outcomes settle them.
    void sendThreeRows(const QList<host::DeliveryOutcome> &outcomes);

    // Declared before the database and so removed only after the database has gone.
    QTemporaryDir m_dir;
    // Opened by the first init and kept for the tests that follow.
    std::unique_ptr<host::local::RunDatabase> m_runs;
    host::RunSummary m_run;
};

namespace {

// Without refused addresses the kind holds for all rows of the copy; the reply is "250 ok"
// whatever the kind.
host::DeliveryOutcome outcome(Kind kind, const QString &messageId, QList<host::RecipientReply> refused = {})
{
    host::DeliveryOutcome outcome;
    outcome.kind = kind;
    outcome.id = messageId;   // the tests name each copy's file as its Message-ID
    outcome.messageId = messageId;
    outcome.reply = u"250 ok"_s;
    outcome.refused = std::move(refused);
    return outcome;
}

// Runs the action and presses OK on the message box it shows; the box's text, or empty.
QString answerBox(const std::function<void()> &action)
{
    // A message box that blocks keeps the action from returning until it is answered, so the
    // answer has to come from a timer that runs in the box's own event loop. The timer starts
    // before the action and ends with this function.
    QString text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&text] {
        // The cast gives null when no modal window is open or when it is not a message box; the
        // next tick, 10 ms later, looks again.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    poll.start();
    action();
    return text;
}

}   // namespace

void tst_RunResultsWindow::initTestCase()
{
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
}

void tst_RunResultsWindow::init()
{
    // The German test leaves its language loaded, while the other tests compare English texts.
    language::LoadLanguageFile(u"ENGLISH"_s);
    if (!m_runs) {
        auto opened = host::local::RunDatabase::open(m_dir.path(), false);
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        m_runs = std::move(opened).value();
    }
    // A new run, so that no row states carry over from the test before.
    auto created = m_runs->createRun(u"News"_s, {u"a@example.org"_s, u"b@example.org"_s, u"c@example.org"_s}, {});
    QVERIFY2(created.ok(), qPrintable(created.error()));
    m_run = created.value();
}

void tst_RunResultsWindow::cleanupTestCase()
{
    // Loaded while the program folder is still set, since the language file is looked up there.
    language::LoadLanguageFile(u"ENGLISH"_s);
    language::setProgramFolder({});
}

void tst_RunResultsWindow::sendThreeRows(const QList<host::DeliveryOutcome> &outcomes)
{
    m_runs->queued(m_run.id, {1, 2}, u"<m1>"_s, u"<m1>"_s);
    m_runs->queued(m_run.id, {3}, u"<m2>"_s, u"<m2>"_s);
    for (const host::DeliveryOutcome &each : outcomes)
        m_runs->outcome(each);
}

// Opened after a switch to German, the window is German; its CSV, for other programs, keeps
// the English column names and states.
void tst_RunResultsWindow::showsTheLanguageLoadedAndSavesEnglishCsv()
{
    // Row 1 is delivered, row 2 is refused by name and row 3 gets no outcome, which gives the
    // counts 1, 1, 1, 0 and 0 below.
    sendThreeRows({outcome(Kind::Delivered, u"<m1>"_s, {{u"b@example.org"_s, u"550 no"_s}})});
    language::LoadLanguageFile(u"GERMAN"_s);
    runs::RunResultsWindow window(*m_runs, m_run.id, [](const host::RunSummary &, const QList<int> &) {});

    QCOMPARE(window.windowTitle(), u"Ergebnisse: News"_s);
    QCOMPARE(window.findChild<QPushButton *>(u"SendAgain"_s)->text(), u"Erneut an diese senden"_s);
    QCOMPARE(window.findChild<QCheckBox *>(u"OnlyFailed"_s)->text(),
             u"Nur die Zeilen, die ihre Kopie nicht erhalten haben"_s);
    QStringList buttons;
    for (const QPushButton *button : window.findChildren<QPushButton *>())
        buttons.append(button->text());
    QVERIFY2(buttons.contains(u"Als CSV speichern..."_s) && buttons.contains(QString::fromUtf8("Schließen")),
             qPrintable(buttons.join(u" | "_s)));
    QCOMPARE(window.findChild<QLabel *>(u"Counts"_s)->text(),
             u"Zugestellt 1, abgelehnt 1, wartend 1, ungewiss 0, nicht gesendet 0"_s);
    // Model rows count from 0 and column 1 is the state, so index (1, 1) is the state of row 2 of
    // the run.
    const QAbstractItemModel &model = window.model();
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"Status"_s);
    QCOMPARE(model.index(0, 1).data().toString(), u"zugestellt"_s);
    QCOMPARE(model.index(1, 1).data().toString(), u"abgelehnt"_s);
    QCOMPARE(model.index(2, 1).data().toString(), u"wartet"_s);

    const QString path = m_dir.filePath(u"results.csv"_s);
    QString error;
    QVERIFY2(window.saveCsv(path, &error), qPrintable(error));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    QCOMPARE(lines.at(0), QByteArray("Address,State,Server reply,Time,Cc,Attachments\r"));
    QVERIFY2(lines.at(1).startsWith("a@example.org,delivered,250 ok,"), lines.at(1).constData());
    QVERIFY2(lines.at(2).startsWith("b@example.org,refused,550 no,"), lines.at(2).constData());
    // Row 3 has no outcome yet, so its reply field is empty.
    QVERIFY2(lines.at(3).startsWith("c@example.org,waiting,,"), lines.at(3).constData());
}

// Rows that were delivered or still wait are never sent again; with no other row the window
// says so, in words that fit both.
void tst_RunResultsWindow::sendAgainTakesOnlyRowsWithoutTheirCopy_data()
{
    QTest::addColumn<QList<host::DeliveryOutcome>>("outcomes");
    QTest::addColumn<QList<int>>("sentAgain");
    QTest::addColumn<QString>("message");
    const QString nothing = u"No row needs sending again: every row was delivered or is still waiting."_s;
    // <m2> gets no outcome here, so row 3 still waits.
    QTest::addRow("delivered and waiting") << QList{outcome(Kind::Delivered, u"<m1>"_s)} << QList<int>() << nothing;
    // A deferred copy counts as waiting, just like one without an outcome, so row 3 is not
    // offered.
    QTest::addRow("delivered and deferred")
        << QList{outcome(Kind::Delivered, u"<m1>"_s), outcome(Kind::Deferred, u"<m2>"_s)} << QList<int>() << nothing;
    // Rows 1 and 2 shared one copy, yet only the refused recipient is chosen; row 3 still waits.
    QTest::addRow("one refused") << QList{outcome(Kind::Delivered, u"<m1>"_s, {{u"b@example.org"_s, u"550 no"_s}})}
                                 << QList<int>{2} << QString();
    // The rows of <m1> have no outcome and wait, so row 3 alone is chosen.
    QTest::addRow("in doubt") << QList{outcome(Kind::InDoubt, u"<m2>"_s)} << QList<int>{3} << QString();
}

void tst_RunResultsWindow::sendAgainTakesOnlyRowsWithoutTheirCopy()
{
    QFETCH(QList<host::DeliveryOutcome>, outcomes);
    QFETCH(QList<int>, sentAgain);
    QFETCH(QString, message);
    sendThreeRows(outcomes);
    // Stays unset until the window calls back, which tells a call with no rows from no call at
    // all.
    std::optional<QList<int>> chosen;
    runs::RunResultsWindow window(*m_runs, m_run.id,
                                  [&chosen](const host::RunSummary &, const QList<int> &rows) { chosen = rows; });
    window.show();
    // click() runs the button's action at once, so the box has been answered and the rows chosen
    // by the time answerBox returns.
    const QString shown = answerBox([&window] { window.findChild<QPushButton *>(u"SendAgain"_s)->click(); });
    QCOMPARE(shown, message);
    QCOMPARE(chosen.has_value(), !sentAgain.isEmpty());
    QCOMPARE(chosen.value_or(QList<int>()), sentAgain);
}

// The address, state and time show whole at the first look, a long reply is cut at a bound
// and whole in its tool tip; widths the user sets are there in the next window.
void tst_RunResultsWindow::columnsFitTheirTextsAndKeepTheWidthsTheUserSets()
{
    const QString address = u"someone.with.a.rather.long.name@subdivision.example.org"_s;
    const QString reply = u"550 5.1.1 "_s + u"The mailbox you tried to reach does not exist here. "_s.repeated(4);
    auto created = m_runs->createRun(u"Long"_s, {address}, {});
    QVERIFY(created.ok());
    m_runs->queued(created.value().id, {1}, u"<long>"_s, u"<long>"_s);
    host::DeliveryOutcome refused = outcome(Kind::Refused, u"<long>"_s);
    refused.reply = reply;
    m_runs->outcome(refused);

    host::local::IniSettingsStore settings(m_dir.filePath(u"config"_s));
    int replyWidth = 0;
    {
        runs::RunResultsWindow window(*m_runs, created.value().id, {}, &settings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *table = window.findChild<QTableView *>();
        const QFontMetrics metrics(table->font());
        QVERIFY(table->columnWidth(0) > metrics.horizontalAdvance(address));
        QVERIFY(table->columnWidth(1) > metrics.horizontalAdvance(u"refused"_s));
        const QString time = window.model().index(0, 3).data().toString();
        QVERIFY(table->columnWidth(3) > metrics.horizontalAdvance(time));
        QVERIFY(table->columnWidth(3) < 2 * metrics.horizontalAdvance(time));   // no wider than it needs
        QVERIFY(table->columnWidth(2) < metrics.horizontalAdvance(reply));
        QCOMPARE(window.model().index(0, 2).data(Qt::ToolTipRole).toString(), reply);
        replyWidth = table->columnWidth(2);

        table->horizontalHeader()->resizeSection(0, 150);   // the user drags the address column's edge
        window.close();
    }
    QCOMPARE(settings.GetSetting(u"Corvane Mass Mailer"_s, u"Results"_s, u"ColumnWidths"_s, {}).section(u',', 0, 0),
             u"150"_s);

    runs::RunResultsWindow again(*m_runs, m_run.id, {}, &settings);
    auto *table = again.findChild<QTableView *>();
    QCOMPARE(table->columnWidth(0), 150);
    QCOMPARE(table->columnWidth(2), replyWidth);
}

// The windows under test are widgets and need the QApplication that QTEST_MAIN makes.
QTEST_MAIN(tst_RunResultsWindow)
#include "tst_RunResultsWindow.moc"
