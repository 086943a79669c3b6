// What comes back to the sender, as the host reads it: the inbox read on a thread of its own at
// start, on Send/Receive and after its interval (on a clock the test moves), and the
// suppression list's window. Runs offscreen.

#include "../host/FakeClock.h"
#include "Host.h"
#include "HostSettings.h"
#include "InboxReader.h"
#include "RecordingPrompts.h"
#include "ReturnMail.h"
#include "SuppressionWindow.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// QVERIFY leaves the enclosing function with a bare return, so this helper has to be void. The
// file is closed when the function ends, so its bytes are written out before a reader looks for
// them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A copy of a run for each address, as the Outbox records its hand-over.
QByteArray copyTo(const QString &address, int row)
{
    return "From: sender@example.org\r\nTo: " + address.toUtf8() + "\r\nSubject: News\r\nMessage-ID: <copy"
        + QByteArray::number(row) + "@corvane.test>\r\n\r\nHello\r\n";
}

}   // namespace

// Qt Test runs init() before and cleanup() after each test slot, so a test starts with an empty
// folder holding an inbox and, once opened, a store. makeRun() fills the store and lets go of it;
// the test then opens the same path again, or has the host do so.
class tst_Replies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theReaderReadsWhenAskedAndAfterItsInterval();
    void theHostReadsTheInboxAtStartAndOnSendReceive();
    void theSuppressionListWindowAddsRemovesImportsAndExports();

private:
    // Valid between init() and cleanup(); outside them m_folder is null.
    QString path(const QString &name) const { return m_folder->filePath(name); }
    // A store with a run of three rows, each handed over with its copy's Message-ID.
    void makeRun();
    void deliver(const QByteArray &message);
    QList<host::RowState> states(host::local::RunDatabase &database) const;

    std::unique_ptr<QTemporaryDir> m_folder;
    // Set by makeRun(), which has to run before states() can ask for the run's rows.
    QString m_runId;
    // Not reset by init(): one test object serves all the tests, so the count goes on rising and
    // no file name comes twice.
    int m_delivered = 0;
};

void tst_Replies::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // A Maildir consists of these three subfolders; new mail arrives in new.
    for (const QString &sub : {u"new"_s, u"cur"_s, u"tmp"_s})
        QDir().mkpath(path(u"inbox/"_s + sub));
}

void tst_Replies::cleanup()
{
    // Deleting the QTemporaryDir removes the folder with its contents. The test's own locals, such
    // as the store and the window, are gone by then.
    m_folder.reset();
}

void tst_Replies::makeRun()
{
    auto store = host::local::LocalStore::open(path(u"store"_s));
    QVERIFY2(store.ok(), qPrintable(store.error()));
    host::local::RunDatabase &database = store.value()->runs();
    const auto run = database.createRun(u"News"_s, {u"a@example.org"_s, u"b@example.org"_s, u"c@example.org"_s}, {});
    QVERIFY(run.ok());
    m_runId = run->id;
    for (int row = 1; row <= 3; ++row) {
        database.queued(m_runId, {row}, u"f%1"_s.arg(row), u"copy%1@corvane.test"_s.arg(row));
    }
}

void tst_Replies::deliver(const QByteArray &message)
{
    // The counter goes up before it is used, so the first message is named 1766000000.M1P1.test.
    writeFile(path(u"inbox/new/1766000000.M%1P1.test"_s.arg(++m_delivered)), message);
}

QList<host::RowState> tst_Replies::states(host::local::RunDatabase &database) const
{
    QList<host::RowState> list;
    for (const host::RunRow &row : database.rows(m_runId, host::RowFilter::All, 0, 10))
        list.append(row.state);
    return list;
}

void tst_Replies::theReaderReadsWhenAskedAndAfterItsInterval()
{
    makeRun();
    auto store = host::local::LocalStore::open(path(u"store"_s));
    QVERIFY(store.ok());
    host::local::RunDatabase &database = store.value()->runs();
    // The reader takes its time from this clock, so the test passes ten minutes without waiting
    // for them.
    FakeClock clock;
    app::InboxReader reader(database, clock);
    QSignalSpy finished(&reader, &app::InboxReader::finished);
    reader.readNow();   // no inbox set up: nothing happens
    QVERIFY(!reader.reading());

    host::local::InboxSettings inbox;
    inbox.kind = host::local::InboxSettings::Kind::Maildir;
    inbox.maildir = path(u"inbox"_s);
    reader.configure({inbox, nullptr}, 10);
    deliver(returnmail::bounce(copyTo(u"a@example.org"_s, 1), "a@example.org", "5.1.1", "user unknown"));
    reader.readNow();
    reader.readNow();   // asked again while it reads: once more after it
    // Two requests were made, so two reads must end. Each wait runs the event loop until the next
    // finished signal, for ten seconds at most.
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.at(0).at(0).toString().startsWith(u"Read 1 new messages: 1 bounced for good"_s));
    // The second read finds nothing, so a message read once is not counted again.
    QVERIFY(finished.at(1).at(0).toString().startsWith(u"Read 0 new messages"_s));
    QCOMPARE(states(database),
             (QList<host::RowState>{host::RowState::Bounced, host::RowState::Queued, host::RowState::Queued}));

    // The interval counts from the last read's start, on the clock.
    deliver("From: b@example.org\r\nTo: sender@example.org\r\nSubject: unsubscribe\r\n\r\nplease\r\n");
    // The interval is ten minutes. After 540 seconds tick() starts nothing; the next 60 bring it
    // to exactly 600, which is enough to start a read.
    clock.advance(9 * 60);
    reader.tick();
    QVERIFY(!reader.reading());
    clock.advance(60);
    reader.tick();
    QVERIFY(reader.reading());
    QVERIFY(finished.wait(10000));
    // Two reads on request and one by the interval: the early tick() added none.
    QCOMPARE(finished.size(), 3);
    QVERIFY2(finished.at(2).at(0).toString().contains(u"1 unsubscribed"_s),
             qPrintable(finished.at(2).at(0).toString()));
    QCOMPARE(states(database).at(1), host::RowState::Unsubscribed);
}

void tst_Replies::theHostReadsTheInboxAtStartAndOnSendReceive()
{
    makeRun();
    const QString config = path(u"config"_s);
    {
        // The block ends the settings store's life before the host opens the same configuration
        // folder.
        host::local::IniSettingsStore settingsStore(config);
        app::HostSettings settings = app::HostSettings::read(settingsStore);
        settings.storeRoot = path(u"store"_s);
        settings.transport = u"pickup:"_s + path(u"pickup"_s);
        settings.identityAddress = u"sender@example.org"_s;
        settings.inboxMaildir = path(u"inbox"_s);
        settings.inboxIntervalMinutes = 0;
        QVERIFY(settings.write(settingsStore));
    }
    // Delivered before start(), so that the read at start has something to find.
    deliver(returnmail::bounce(copyTo(u"c@example.org"_s, 3), "c@example.org", "5.1.1", "no such user"));
    RecordingPrompts prompts;
    app::Host host(config, prompts);
    // The spy is connected before start(), so the first read's signal cannot be missed.
    QSignalSpy read(&host, &app::Host::repliesRead);
    QVERIFY(host.start());
    QVERIFY(read.wait(10000));
    QVERIFY2(read.first().first().toString().contains(u"1 bounced for good"_s),
             qPrintable(read.first().first().toString()));
    QCOMPARE(states(host.store().runs()).at(2), host::RowState::Bounced);
    // A permanent bounce does two things: it marks the row and puts the address on the suppression
    // list.
    QCOMPARE(host.store().runs().suppressedAmong({u"c@example.org"_s}).size(), 1);

    deliver("From: A <a@example.org>\r\nTo: sender@example.org\r\nSubject: Unsubscribe\r\n\r\n");
    host.sendReceive();
    QVERIFY(read.wait(10000));
    QCOMPARE(states(host.store().runs()).at(0), host::RowState::Unsubscribed);
    QVERIFY(prompts.warnings.isEmpty());
}

void tst_Replies::theSuppressionListWindowAddsRemovesImportsAndExports()
{
    auto store = host::local::LocalStore::open(path(u"store"_s));
    QVERIFY(store.ok());
    host::local::RunDatabase &database = store.value()->runs();
    RecordingPrompts prompts;
    app::SuppressionWindow window(database, prompts);
    window.show();
    QCOMPARE(window.model().rowCount(), 0);

    // add() gets its text from the prompts, so the answer must be set before the call. Text that
    // is no address gives a warning and adds no row.
    prompts.textAnswer = u"not an address"_s;
    window.add();
    QCOMPARE(prompts.warnings.size(), 1);
    prompts.textAnswer = u"ann@example.org"_s;
    window.add();
    QCOMPARE(window.model().rowCount(), 1);
    QCOMPARE(window.model().data(window.model().index(0, 1), Qt::DisplayRole).toString(), u"by hand"_s);

    // Import a file an unsubscribe page collected; the search finds among them.
    writeFile(path(u"collected.csv"_s),
              "email\r\nbob@shop.example\r\ncarl@shop.example\r\nann@example.org\r\nbroken\r\n");
    QSignalSpy done(&window, &app::SuppressionWindow::workDone);
    prompts.fileToOpen = path(u"collected.csv"_s);
    window.importCsv();
    QVERIFY(done.wait(10000));
    // One address was there and two are new. Of the file's five lines the heading is not counted,
    // bob and carl are added, ann is on the list already and broken is left out.
    QCOMPARE(window.model().rowCount(), 3);
    const QString said = window.findChild<QLabel *>(u"Count"_s)->text();
    QVERIFY2(said.contains(u"2 added, 1 on the list already; 1 lines left out"_s), qPrintable(said));
    window.findChild<QLineEdit *>(u"Search"_s)->setText(u"shop"_s);
    // The model's row count follows the search: ann is still on the list but not among these two
    // rows.
    QCOMPARE(window.model().rowCount(), 2);

    // Remove asks first; No keeps the address.
    auto *view = window.findChild<QTableView *>();
    // Row 0 of the filtered rows is bob, as the database check after the removal confirms.
    view->selectRow(0);
    prompts.confirmAnswer = false;
    window.removeSelected();
    QCOMPARE(window.model().rowCount(), 2);
    prompts.confirmAnswer = true;
    window.removeSelected();
    QCOMPARE(window.model().rowCount(), 1);
    // Asks the database itself, so the removal is shown to reach the store and not just the view.
    QCOMPARE(database.suppressedAmong({u"bob@shop.example"_s}).size(), 0);

    prompts.fileToSave = path(u"out.csv"_s);
    window.exportCsv();
    QVERIFY(done.wait(10000));
    QFile exported(path(u"out.csv"_s));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray text = exported.readAll();
    // The search for shop is still set, yet ann is exported: the export takes the whole list, not
    // the rows in view.
    QVERIFY(text.startsWith("Address,Reason,Added,Run,Server words\r\nann@example.org,by hand,"));
    // Imported addresses carry the same reason as typed ones. The leading line break makes sure
    // carl begins a line of his own.
    QVERIFY(text.contains("\r\ncarl@shop.example,by hand,"));
}

// The moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_Replies)
#include "tst_Replies.moc"
