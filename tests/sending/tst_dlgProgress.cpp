/*
 * Drives the progress window of a mass mailing through its public calls and its child widgets, and
 * checks the rule that decides how the window ends. A window is shown, takes texts while the run
 * goes on, is told by enableClose that the run is over, and then closes by DelayClose, a click or
 * Escape. Tests that expect the window to delete itself create it with new and watch it through a
 * QPointer; the others keep it on the stack. Children are looked up by object name, so renaming
 * one in the window breaks a test at run time, not at compile time.
 */
#include "host/Error.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "sending/MailingRun.h"
#include "sending/dlgProgress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using sending::dlgProgress;

// addColumn and QFETCH handle values by their meta type, so the table below needs one for this
// struct. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(sending::PassResult)

class tst_dlgProgress : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The expected texts below are English, so the
    // language has to be loaded before a window is made.
    void initTestCase()
    {
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
    }

    void showsItsTextsWithCloseDisabled()
    {
        dlgProgress window;
        QCOMPARE(window.windowTitle(), u"Corvane Mass Mail Progress"_s);
        auto *close = window.findChild<QPushButton *>(u"cmdClose"_s);
        QVERIFY(close);
        QCOMPARE(close->text(), u"Close"_s);
        QVERIFY(!close->isEnabled());
        // A null pixmap has width 0, so this fails when the picture could not be loaded.
        QVERIFY(window.findChild<QLabel *>(u"picProgress"_s)->pixmap().width() > 0);
        window.setText(u"Sending to a@b.cd..."_s);
        QCOMPARE(window.findChild<QLabel *>(u"lblProgress"_s)->text(), u"Sending to a@b.cd..."_s);
    }

    // The longest texts of the languages wrap and the window grows: no line is cut or covered.
    void longTextsWrapAndTheWindowGrowsToShowThemWhole()
    {
        dlgProgress window;
        window.show();
        window.enableClose();
        const QString failure = u"Gönderim bir hata nedeniyle durdu. İşlenen alıcı sayısı: 1234 — "_s.repeated(3);
        window.setText(failure);
        window.setDetail(u"The server refused the message: 552 5.3.4 message size exceeds fixed limit "_s.repeated(3));
        window.setSummary(u"Delivered 1, refused 2, waiting 3, in doubt 4, not sent 5"_s);
        // Layout changes arrive as posted events; the label sizes measured below are final only
        // after those have run.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        const auto *text = window.findChild<QLabel *>(u"lblProgress"_s);
        const auto *detail = window.findChild<QLabel *>(u"lblDetail"_s);
        const auto *summary = window.findChild<QLabel *>(u"lblSummary"_s);
        // heightForWidth gives the height the wrapped text needs at the label's present width. A
        // smaller label would cut off its last lines.
        for (const QLabel *label : {text, detail, summary})
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
        // bottom() is the last pixel row inside a rectangle, so a label at top 10 with height 20
        // ends at 29 and the next may start at 30. Equal values would mean one shared row.
        QVERIFY(text->geometry().bottom() < detail->geometry().top());
        QVERIFY(detail->geometry().bottom() < summary->geometry().top());
    }

    // Whether the window closes by itself, by the pass and the run's counts (rows, delivered,
    // refused, waiting, of them deferred, in doubt, not sent).
    void closesByItselfOnlyWhenEveryRowWasDelivered_data()
    {
        QTest::addColumn<sending::PassResult>("pass");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("end");
        // The shared pass handled 5 rows, was not stopped and carries no error text. The last two
        // table rows replace it to show that a stop or an error keeps the window open, even with 5
        // of 5 delivered.
        const sending::PassResult done{5, false, {}};
        const auto wait = int(sending::ProgressEnd::Wait), soon = int(sending::ProgressEnd::CloseSoon),
                   stay = int(sending::ProgressEnd::StayOpen);
        QTest::newRow("every row delivered") << done << QList{5, 5, 0, 0, 0, 0, 0} << soon;
        // The waiting copy is not deferred, so its answer is still to come and the verdict is put
        // off. Under "one to be tried again" the same waiting count of 1 is also deferred: no
        // answer comes soon, and the window stays open.
        QTest::newRow("a copy not answered yet") << done << QList{5, 4, 0, 1, 0, 0, 0} << wait;
        QTest::newRow("a refusal before the rest") << done << QList{5, 3, 1, 1, 0, 0, 0} << wait;
        QTest::newRow("one refused") << done << QList{5, 4, 1, 0, 0, 0, 0} << stay;
        QTest::newRow("one to be tried again") << done << QList{5, 4, 0, 1, 1, 0, 0} << stay;
        QTest::newRow("one in doubt") << done << QList{5, 4, 0, 0, 0, 1, 0} << stay;
        QTest::newRow("one without a copy") << done << QList{5, 4, 0, 0, 0, 0, 1} << stay;
        QTest::newRow("stopped") << sending::PassResult{3, true, {}} << QList{5, 3, 0, 0, 0, 0, 2} << stay;
        QTest::newRow("failed") << sending::PassResult{5, false, u"disk full"_s} << QList{5, 5, 0, 0, 0, 0, 0} << stay;
    }
    void closesByItselfOnlyWhenEveryRowWasDelivered()
    {
        QFETCH(sending::PassResult, pass);
        QFETCH(QList<int>, counts);
        QFETCH(int, end);
        // Designated initializers must follow the order of the struct's members, so the indexes
        // jump. The "stopped" row {5, 3, 0, 0, 0, 0, 2} becomes rows 5, delivered 3, notSent 2.
        const host::RunCounts run{.rows = counts[0],
                                  .notSent = counts[6],
                                  .waiting = counts[3],
                                  .deferred = counts[4],
                                  .delivered = counts[1],
                                  .refused = counts[2],
                                  .inDoubt = counts[5]};
        QCOMPARE(int(sending::progressEnd(pass, run)), end);
    }

    void closesItselfAboutThreeSecondsAfterTheEnd()
    {
        // The window deletes itself once closed, so it must not live on the stack. The QPointer
        // turns null at that moment.
        QPointer<dlgProgress> window = new dlgProgress;
        window->show();
        window->enableClose();
        window->DelayClose(3);
        QCOMPARE(window->timer()->interval(), 3000);
        QVERIFY(window->timer()->isActive());
        // Still there after 2 s, then gone within 3 s more: the bounds leave room for a slow
        // machine.
        QTest::qWait(2000);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(!window, 3000);   // deleted once closed
    }

    void closeBeforeTheDelayClosesAtOnce()
    {
        QPointer<dlgProgress> window = new dlgProgress;
        window->show();
        window->enableClose();
        window->DelayClose(3);
        QTest::mouseClick(window->findChild<QPushButton *>(u"cmdClose"_s), Qt::LeftButton);
        // The limit of 500 ms is far below the 3 s delay, so the click must have closed the
        // window, not the timer.
        QTRY_VERIFY_WITH_TIMEOUT(!window, 500);
    }

    // While the run goes on, Stop, Escape and the window's close button only ask for a stop:
    // the window stays, so the engine never writes to a deleted window. After the end they close.
    void stopEscapeAndCloseOnlyAskForAStopWhileTheRunGoesOn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << u"stop"_s;
        QTest::newRow("Escape") << u"escape"_s;
        QTest::newRow("close button") << u"close"_s;
    }

    void stopEscapeAndCloseOnlyAskForAStopWhileTheRunGoesOn()
    {
        QFETCH(QString, how);
        QPointer<dlgProgress> window = new dlgProgress;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!window->stopRequested());
        if (how == u"stop"_s)
            QTest::mouseClick(window->findChild<QPushButton *>(u"cmdStop"_s), Qt::LeftButton);
        else if (how == u"escape"_s)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
        QVERIFY(window->stopRequested());
        // A plain event loop pass may leave a deleteLater pending, and the next check would then
        // pass for a window about to vanish. This forces such deletions through first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        window->setText(u"still here"_s);   // the engine goes on writing to it

        window->enableClose();
        QVERIFY(!window->findChild<QPushButton *>(u"cmdStop"_s)->isEnabled());
        // The same key that only asked for a stop above now closes the window, because enableClose
        // came in between.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!window, 500);
    }

    // The delay is given in seconds and kept in milliseconds, with 32767 as the largest signed
    // 16-bit value: 32 s gives 32000 and fits, 33 s gives 33000 and raises. A negative delay
    // raises too.
    void aDelayThatDoesNotFitSixteenBitsRaises()
    {
        dlgProgress window;
        window.DelayClose(32);
        QCOMPARE(window.timer()->interval(), 32000);
        QVERIFY_THROWS_EXCEPTION(mm::Error, window.DelayClose(33));
        QVERIFY_THROWS_EXCEPTION(mm::Error, window.DelayClose(-1));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output is included here, after the class
// definition.
QTEST_MAIN(tst_dlgProgress)
#include "tst_dlgProgress.moc"
