// The whole click: the host with the real add-in loaded from its per-user entry, a store in a
// temporary folder and a real SMTP server on 127.0.0.1. The test opens a draft, clicks the
// add-in's button, ticks contacts in the sending dialog and checks what the server received.
// Runs offscreen.

#include "../app/RecordingPrompts.h"
#include "AddIns.h"
#include "CommandBarView.h"
#include "Host.h"
#include "HostSettings.h"
#include "ItemWindow.h"
#include "MainWindow.h"
#include "SmtpServer.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"
#include "host/local/Outbox.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray card(int i)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + QByteArray::number(i) + "\r\nN:Last" + QByteArray::number(i)
        + ";First" + QByteArray::number(i) + "\r\nFN:First" + QByteArray::number(i) + " Last" + QByteArray::number(i)
        + "\r\nEMAIL:person" + QByteArray::number(i) + "@example.org\r\nEND:VCARD\r\n";
}

// Works in the next modal window that `wanted` accepts as soon as it shows.
void whenModal(std::function<bool(QWidget *)> wanted, std::function<void(QWidget *)> work)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, wanted = std::move(wanted), work = std::move(work)] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !wanted(modal))
            return;
        poll->stop();
        poll->deleteLater();
        work(modal);
    });
    poll->start(20);
}

void whenDialogOpens(std::function<void(QWidget *)> work)
{
    whenModal([](QWidget *modal) { return modal->objectName() == u"dlgSend"_s; }, std::move(work));
}

// Answers the next open-file question the way a user does: types `path` into the
// dialog's file name field and presses Enter.
void answerFileDialog(const QString &path)
{
    whenModal([](QWidget *modal) { return qobject_cast<QFileDialog *>(modal) != nullptr; },
              [path](QWidget *modal) {
                  auto *name = modal->findChild<QLineEdit *>(u"fileNameEdit"_s);
                  if (!name) {
                      qobject_cast<QDialog *>(modal)->reject();   // fails the test instead of hanging
                      return;
                  }
                  name->setText(path);
                  QTest::keyClick(name, Qt::Key_Return);
              });
}

// On the External Source tab: opens `csv`, takes its "Email" column as the address and `fields`
// as merge fields, and imports the rows.
void importCsv(QWidget *dialog, const QString &csv, const QStringList &fields)
{
    auto *type = dialog->findChild<QComboBox *>(u"cmbType"_s);
    type->setCurrentIndex(2);
    emit type->activated(2);
    answerFileDialog(csv);
    dialog->findChild<QPushButton *>(u"btnBrowseCSV"_s)->click();
    auto *email = dialog->findChild<QComboBox *>(u"ddCSVEmail"_s);
    email->setCurrentIndex(email->findText(u"Email"_s));
    auto *list = dialog->findChild<QListWidget *>(u"lstCSVFields"_s);
    for (const QString &name : fields)
        list->findItems(name, Qt::MatchExactly).first()->setSelected(true);
    dialog->findChild<QPushButton *>(u"btnCSVImport"_s)->click();
}

// Reads the next message box into `text` and presses its OK button.
void whenMessageBox(QString *text)
{
    whenModal([](QWidget *modal) { return qobject_cast<QMessageBox *>(modal) != nullptr; },
              [text](QWidget *modal) {
                  auto *box = qobject_cast<QMessageBox *>(modal);
                  *text = box->text();
                  box->accept();
              });
}

// Answers the next unfinished run's question with Continue; its text goes to `offered`.
void continueWhenOffered(QString *offered)
{
    whenModal([](QWidget *modal) { return qobject_cast<QMessageBox *>(modal) != nullptr; },
              [offered](QWidget *modal) {
                  auto *box = qobject_cast<QMessageBox *>(modal);
                  *offered = box->text();
                  for (QAbstractButton *button : box->buttons()) {
                      if (button->text() == u"Continue"_s)
                          button->click();
                  }
              });
}

// The open top-level window of that object name; null when none.
QWidget *topLevel(const QString &name)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == name && window->isVisible())
            return window;
    }
    return nullptr;
}

QWidget *progressWindow()
{
    return topLevel(u"dlgProgress"_s);
}

// The text the progress window shows.
QString progressText()
{
    QWidget *window = progressWindow();
    return window ? window->findChild<QLabel *>(u"lblProgress"_s)->text() : QString();
}

// The progress window's summary of the run's counts, and the timer that closes it by itself.
QString progressSummary()
{
    QWidget *window = progressWindow();
    return window ? window->findChild<QLabel *>(u"lblSummary"_s)->text() : QString();
}

QTimer *progressCloseTimer()
{
    QWidget *window = progressWindow();
    return window ? window->findChild<QTimer *>(u"ctlTimer"_s) : nullptr;
}

bool progressRunEnded()
{
    QWidget *window = progressWindow();
    return window && window->findChild<QPushButton *>(u"cmdClose"_s)->isEnabled();
}

// Works in the progress window at the first turn of the event loop that shows it: the run has
// only just started.
void whenProgressShows(std::function<void(QWidget *)> work)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, work = std::move(work)] {
        if (QWidget *window = progressWindow()) {
            poll->stop();
            poll->deleteLater();
            work(window);
        }
    });
    poll->start(0);
}

// Presses the add-in's button of a message window.
void clickButton(app::ItemWindow *window)
{
    const QList<QAction *> actions = window->standardBar()->actions();
    for (QAction *action : actions) {
        if (action->text() == u"Corvane Send mass mail"_s)
            action->trigger();
    }
}

void tickContacts(QWidget *dialog, int count)
{
    auto *list = dialog->findChild<QTreeView *>(u"ListView1"_s);
    QAbstractItemModel *model = list->model();
    for (int row = 0; row < count; ++row)
        model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
}

}   // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threeTickedContactsGetOneMessageEach();
    void bccPacksCarryTheAddressesOnTheEnvelopeOnly();
    void mergeReplacesContactPlaceholders();
    void externalSourceMergeUsesTheCsvFieldNames();
    void eachRowGetsItsOwnFileAndCcAndThePictureTravelsInside();
    void aTestToMeReachesTheServerOnceAndTheMessageStaysOpen();
    void refusedThirdRecipientIsFiledAsFailedAndTheRunGoesOn();
    void escapeInTheProgressWindowStopsTheRunWithoutACrash();
    void aRowRefusedAfterTheLastCopyWasQueuedKeepsTheProgressWindowOpen();
    void aRunDeliveredWithoutAFaultClosesItsProgressWindowAfterThreeSeconds();
    void stopThenContinueSendsEveryRowExactlyOnce();
    void continueOfARunWrittenInBatchesMergesTheValuesKeptWithItsRows();
    void aRunLongerThanTheDialogsListsIsContinuedFromATerminal();
    void quitWithTheProgressWindowOpenEndsTheProgramAndTheRunStaysForContinue();
    void packSizeBelowOneHalfIsRefusedBeforeAnyRun();
    void aSentItemsFolderDifferingInCaseIsNotUsed();
    void aStoredLanguageThatCannotLoadFallsBackToEnglishWithAMessage();
    void aLogThatCannotBeWrittenEndsTheClickBeforeTheDialog();

private:
    QString storeRoot() const { return m_folder->filePath(u"store"_s); }
    // The store's runs, newest first, and a run's rows, as the host's store records them.
    QList<host::RunSummary> runs() const { return m_host->store().runs().runs(); }
    QList<host::RunRow> rowsOf(const QString &runId) const
    {
        return m_host->store().runs().rows(runId, host::RowFilter::All, 0, 100000);
    }
    // Contacts person6 ... person<count> beside the five every test has.
    void addContacts(int count)
    {
        QList<QByteArray> cards;
        for (int i = 6; i <= count; ++i)
            cards.append(card(i));
        writeFile(storeRoot() + u"/Contacts/more.vcf"_s, cards.join());
    }
    host::RunSummary batchRun(const QList<QList<QStringList>> &batches);
    // Opens the draft, clicks the add-in's button and lets `work` drive the dialog (none: the
    // click is expected to end before the dialog).
    QPointer<app::ItemWindow> click(const QByteArray &draft, std::function<void(QWidget *)> work);
    QList<host::local::MimeMessage> filed() const;
    // What the server received, ordered by recipients.
    QList<SmtpServer::Message> receivedInOrder() const;

    // connections: the host's delivery connections at once.
    void startServer(const SmtpServer::Options &options, int connections = 4);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SmtpServer> m_server;
    RecordingPrompts m_prompts;
    std::unique_ptr<app::Host> m_host;
};

// The host loads the English texts for the runs it shows, as corvane does at its start.
void tst_EndToEnd::initTestCase()
{
    language::setProgramFolder(QFileInfo(QString::fromUtf8(REAL_ADDIN)).absolutePath());
    language::LoadLanguageFile(u"ENGLISH"_s);
}

void tst_EndToEnd::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    qputenv("XDG_STATE_HOME", m_folder->filePath(u"state"_s).toUtf8());
    startServer({});
}

void tst_EndToEnd::startServer(const SmtpServer::Options &options, int connections)
{
    m_host.reset();
    m_server = std::make_unique<SmtpServer>();
    QVERIFY(m_server->start(options));

    const QString config = m_folder->filePath(u"config"_s);
    host::local::IniSettingsStore settingsStore(config);
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    settings.storeRoot = storeRoot();
    settings.transport = m_server->url();
    settings.identityName = u"Test Sender"_s;
    settings.identityAddress = u"sender@example.com"_s;
    settings.connections = connections;
    QVERIFY(settings.write(settingsStore));
    QVERIFY(app::AddInRegistry(config).registerAddIn(QString::fromUtf8(REAL_ADDIN)));

    for (int i = 1; i <= 5; ++i)
        writeFile(storeRoot() + u"/Contacts/person%1.vcf"_s.arg(i), card(i));
    QVERIFY(host::local::maildir::create(storeRoot() + u"/Sent Items/Corvane Mass Mailer"_s).ok());

    m_host = std::make_unique<app::Host>(config, m_prompts);
    QVERIFY(m_host->start());
}

void tst_EndToEnd::cleanup()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == u"dlgProgress"_s)
            window->close();   // each run leaves its progress window for 3 s
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_host.reset();
    m_server.reset();
}

QPointer<app::ItemWindow> tst_EndToEnd::click(const QByteArray &draft, std::function<void(QWidget *)> work)
{
    const QString path = m_folder->filePath(u"draft.eml"_s);
    writeFile(path, draft);
    QPointer<app::ItemWindow> window = m_host->openFile(path);
    if (!window)
        return window;
    QApplication::setActiveWindow(window);
    if (work)
        whenDialogOpens(std::move(work));
    clickButton(window);
    QTest::qWait(100);
    return window;
}

QList<SmtpServer::Message> tst_EndToEnd::receivedInOrder() const
{
    // Several connections deliver at once: the server's order is not the send order.
    auto messages = m_server->messages();
    std::sort(messages.begin(), messages.end(),
              [](const auto &a, const auto &b) { return a.recipients.join(u' ') < b.recipients.join(u' '); });
    return messages;
}

QList<host::local::MimeMessage> tst_EndToEnd::filed() const
{
    QList<host::local::MimeMessage> messages;
    for (const QString &file : host::local::maildir::messageFiles(storeRoot() + u"/Sent Items/Corvane Mass Mailer"_s))
        messages.append(host::local::MimeMessage::readFile(file).value());
    return messages;
}

void tst_EndToEnd::threeTickedContactsGetOneMessageEach()
{
    const auto window = click("From: a@b.cd\r\nTo: old@example.org\r\nSubject: Hello\r\n\r\nHi there #Unsubscribe#\r\n",
                              [](QWidget *dialog) {
                                  tickContacts(dialog, 3);
                                  dialog->findChild<QPushButton *>(u"Command2"_s)->click();
                              });
    QTRY_VERIFY(!window);   // the composed message is discarded after the run

    QTRY_COMPARE(m_server->messages().size(), 3);   // delivered in the background
    const auto received = receivedInOrder();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(received[i].recipients, QStringList{u"person%1@example.org"_s.arg(i + 1)});
        QCOMPARE(received[i].sender, u"sender@example.com"_s);
    }
    QTRY_COMPARE(filed().size(), 3);
}

void tst_EndToEnd::bccPacksCarryTheAddressesOnTheEnvelopeOnly()
{
    const auto window = click("From: a@b.cd\r\nSubject: News\r\n\r\nNews\r\n", [](QWidget *dialog) {
        tickContacts(dialog, 5);
        dialog->findChild<QRadioButton *>(u"Option2"_s)->click();
        dialog->findChild<QLineEdit *>(u"Text2"_s)->setText(u"2"_s);
        dialog->findChild<QLineEdit *>(u"Text3"_s)->setText(u"me@example.org"_s);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
    });
    QTRY_VERIFY(!window);

    QTRY_COMPARE(m_server->messages().size(), 3);   // delivered in the background
    const auto received = receivedInOrder();
    const QList<int> packSizes{2, 2, 1};
    for (int p = 0; p < 3; ++p) {
        QCOMPARE(received[p].recipients.first(), u"me@example.org"_s);
        QCOMPARE(received[p].recipients.size(), 1 + packSizes[p]);
        QVERIFY(!received[p].data.contains("Bcc:"));
        QVERIFY(!received[p].data.contains("person"));
    }
}

void tst_EndToEnd::mergeReplacesContactPlaceholders()
{
    const QByteArray draft =
        "From: a@b.cd\r\nSubject: Hi #Name#\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Dear #Name# #Surname# (#EMail#)</p><p>#Unsubscribe#</p>\r\n";
    const auto window = click(draft, [](QWidget *dialog) {
        tickContacts(dialog, 2);
        dialog->findChild<QPushButton *>(u"Command9"_s)->click();
    });
    QTRY_VERIFY(!window);

    QTRY_COMPARE(m_server->messages().size(), 2);   // delivered in the background
    const auto received = receivedInOrder();
    for (int i = 0; i < 2; ++i) {
        const auto message = host::local::MimeMessage::parse(received[i].data).value();
        const QString n = QString::number(i + 1);
        QCOMPARE(message.subject(), u"Hi First"_s + n);
        QVERIFY2(
            message.htmlBody().contains(u"Dear First"_s + n + u" Last"_s + n + u" (person"_s + n + u"@example.org)"_s),
            qPrintable(message.htmlBody()));
        QVERIFY2(message.plainBody().contains(u"Dear First"_s + n), qPrintable(message.plainBody()));
    }
}

void tst_EndToEnd::externalSourceMergeUsesTheCsvFieldNames()
{
    const QString csv = m_folder->filePath(u"list.csv"_s);
    writeFile(csv, "Name,Email,City\r\nAnn,ann@example.org,Paris\r\nBob,bob@example.org,Rome\r\n");
    const auto window = click("From: a@b.cd\r\nSubject: #Name# in #City#\r\n\r\nHello #Name# #Unsubscribe#\r\n",
                              [csv](QWidget *dialog) {
                                  importCsv(dialog, csv, {u"Name"_s, u"City"_s});
                                  dialog->findChild<QPushButton *>(u"Command13"_s)->click();
                                  dialog->findChild<QPushButton *>(u"Command11"_s)->click();
                              });
    QTRY_VERIFY(!window);

    QTRY_COMPARE(m_server->messages().size(), 2);   // delivered in the background
    const auto received = receivedInOrder();
    const auto first = host::local::MimeMessage::parse(received[0].data).value();
    QCOMPARE(first.subject(), u"Ann in Paris"_s);
    QVERIFY(first.plainBody().contains(u"Hello Ann"_s));
    QCOMPARE(received[1].recipients, QStringList{u"bob@example.org"_s});
}

// Through the dialog to the real server: each row's own file (byte for byte) and Cc (in the
// header and the envelope), and the HTML body's local picture inside every copy by "cid:".
void tst_EndToEnd::eachRowGetsItsOwnFileAndCcAndThePictureTravelsInside()
{
    const QString csv = m_folder->filePath(u"list.csv"_s);
    writeFile(csv, "Id,Email,Boss\r\n1,ann@example.org,boss@example.org\r\n2,bob@example.org,\r\n");
    QDir(m_folder->path()).mkpath(u"invoices"_s);
    QByteArray first(70000, Qt::Uninitialized);
    for (qsizetype i = 0; i < first.size(); ++i)
        first[i] = char(i * 7 % 256);
    writeFile(m_folder->filePath(u"invoices/1.pdf"_s), first);
    writeFile(m_folder->filePath(u"invoices/2.pdf"_s), "%PDF two\r\n.\r\n");
    const QByteArray picture("\x89PNG\r\n\x1a\n picture", 17);
    writeFile(m_folder->filePath(u"logo.png"_s), picture);
    const QByteArray draft = "From: a@b.cd\r\nSubject: Invoice #Id#\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n\r\n"
                             "<p><img src=\"logo.png\"> Your invoice #Id#. #Unsubscribe#</p>\r\n";
    const auto window = click(draft, [csv](QWidget *dialog) {
        importCsv(dialog, csv, {u"Id"_s, u"Boss"_s});
        auto *cc = dialog->findChild<QComboBox *>(u"ddCcField"_s);
        cc->setCurrentIndex(cc->findText(u"Boss"_s));
        dialog->findChild<QLineEdit *>(u"txtAttachPattern"_s)->setText(u"invoices/#Id#.pdf"_s);
        dialog->findChild<QPushButton *>(u"Command13"_s)->click();
        dialog->findChild<QPushButton *>(u"Command11"_s)->click();
    });
    QTRY_VERIFY(!window);

    QTRY_COMPARE(m_server->messages().size(), 2);
    const auto received = receivedInOrder();
    QCOMPARE(received[0].recipients, (QStringList{u"ann@example.org"_s, u"boss@example.org"_s}));
    QCOMPARE(received[1].recipients, QStringList{u"bob@example.org"_s});
    const QList<QByteArray> files{first, QByteArray("%PDF two\r\n.\r\n")};
    for (int row = 0; row < 2; ++row) {
        const auto copy = host::local::MimeMessage::parse(received[row].data).value();
        QCOMPARE(copy.subject(), u"Invoice %1"_s.arg(row + 1));
        QCOMPARE(copy.addresses(host::local::AddressField::Cc),
                 row == 0 ? QStringList{u"boss@example.org"_s} : QStringList());
        QCOMPARE(copy.attachments().size(), 1);
        QCOMPARE(copy.attachments()[0].fileName, u"%1.pdf"_s.arg(row + 1));
        QVERIFY(copy.attachments()[0].data == files[row]);
        const auto inside = copy.inlineParts();
        QCOMPARE(inside.size(), 1);
        QVERIFY(inside[0].second.data == picture);
        QVERIFY2(copy.htmlBody().contains(u"src=\"cid:"_s + inside[0].first + u'"'), qPrintable(copy.htmlBody()));
    }
}

// "Send a test to me" from the preview: the merged copy of the row shown goes to the identity's
// address through the normal delivery; the dialog closes without sending and the message stays.
void tst_EndToEnd::aTestToMeReachesTheServerOnceAndTheMessageStaysOpen()
{
    QString told;
    const QByteArray draft = "From: a@b.cd\r\nSubject: Hi #Name#\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Dear #Name# #Surname#</p>\r\n";
    const auto window = click(draft, [&told](QWidget *dialog) {
        dialog->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
        tickContacts(dialog, 2);
        whenModal([](QWidget *modal) { return modal->objectName() == u"PreviewWindow"_s; },
                  [&told, dialog](QWidget *preview) {
                      preview->findChild<QPushButton *>(u"cmdNext"_s)->click();
                      whenMessageBox(&told);
                      preview->findChild<QPushButton *>(u"cmdSendTest"_s)->click();
                      qobject_cast<QDialog *>(preview)->accept();
                      dialog->findChild<QPushButton *>(u"Command10"_s)->click();   // Close Without Sending
                  });
        dialog->findChild<QPushButton *>(u"cmdPreview_1"_s)->click();
    });

    QTRY_COMPARE(m_server->messages().size(), 1);
    QTest::qWait(200);
    QCOMPARE(m_server->messages().size(), 1);   // once
    const auto received = m_server->messages().first();
    QCOMPARE(received.recipients, QStringList{u"sender@example.com"_s});
    const auto message = host::local::MimeMessage::parse(received.data).value();
    QCOMPARE(message.subject(), u"Hi First2"_s);
    QVERIFY2(message.htmlBody().contains(u"Dear First2 Last2"_s), qPrintable(message.htmlBody()));
    QVERIFY2(told.contains(u"for sender@example.com alone"_s), qPrintable(told));
    QVERIFY(window);              // the composed message stays open
    QVERIFY(filed().isEmpty());   // not filed with a mailing's copies
}

void tst_EndToEnd::refusedThirdRecipientIsFiledAsFailedAndTheRunGoesOn()
{
    startServer({.reject = {u"person3@example.org"_s}});
    const auto window = click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", [](QWidget *dialog) {
        tickContacts(dialog, 5);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
    });
    QTRY_COMPARE(progressText(), u"Sending completed. Recipients processed: 5"_s);
    progressWindow()->findChild<QPushButton *>(u"cmdResults"_s)->click();
    QTRY_VERIFY(!window);
    QTRY_COMPARE(filed().size(), 4);
    QCOMPARE(m_server->messages().size(), 4);
    const QStringList failed = host::local::maildir::messageFiles(storeRoot() + u"/Failed"_s);
    QCOMPARE(failed.size(), 1);
    const auto refused = host::local::MimeMessage::readFile(failed.first()).value();
    QCOMPARE(refused.envelope().recipients, QStringList{u"person3@example.org"_s});
    QVERIFY(refused.header(host::local::failureHeader).startsWith(u"550"_s));

    // The run's rows, its Results and the activity log name the refused row with the reply.
    QCOMPARE(runs().size(), 1);
    QTRY_COMPARE(runs().first().counts.delivered, 4);
    const QList<host::RunRow> rows = rowsOf(runs().first().id);
    QCOMPARE(rows.at(2).state, host::RowState::Refused);
    QVERIFY(rows.at(2).reply.startsWith(u"550"_s));
    // The store records the outcome on the delivery thread; the add-in logs it when the host's
    // event reaches the window thread.
    const auto logged = [this] {
        QFile log(m_folder->filePath(u"state/corvane-mass-mailer/massmail.log"_s));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("Refused by the server: person3@example.org");
    };
    QTRY_VERIFY(logged());

    QWidget *results = topLevel(u"RunResults"_s);
    QVERIFY(results);
    auto *model = results->findChild<QTableView *>()->model();
    QTRY_COMPARE(model->index(2, 1).data().toString(), u"refused"_s);
    results->findChild<QCheckBox *>(u"OnlyFailed"_s)->setChecked(true);
    QCOMPARE(model->rowCount(), 1);
    results->findChild<QPushButton *>(u"SendAgain"_s)->click();   // a new run over the refused row only
    QTRY_COMPARE(runs().size(), 2);
    const QList<host::RunRow> again = rowsOf(runs().first().id);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().address, u"person3@example.org"_s);
    QTRY_COMPARE(host::local::maildir::messageFiles(storeRoot() + u"/Failed"_s).size(), 2);
    QCOMPARE(m_server->messages().size(), 4);   // the delivered rows got nothing more
}

// The window decides once every copy of the run has the server's answer: over one connection
// the first copy's reply is held back, so the pass ends before the third row is refused.
void tst_EndToEnd::aRowRefusedAfterTheLastCopyWasQueuedKeepsTheProgressWindowOpen()
{
    startServer({.reject = {u"person3@example.org"_s}, .holdFinalReply = 1}, 1);
    click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", [](QWidget *dialog) {
        tickContacts(dialog, 5);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
    });
    QTRY_VERIFY(progressRunEnded());
    QTRY_VERIFY(m_server->holdingReply());
    QCOMPARE(progressSummary(), u"Delivered 0, refused 0, waiting 5, in doubt 0, not sent 0"_s);
    QVERIFY(!progressCloseTimer()->isActive());   // no copy has its answer: nothing decided yet

    m_server->releaseHeldReply();
    QTRY_COMPARE(progressSummary(), u"Delivered 4, refused 1, waiting 0, in doubt 0, not sent 0"_s);
    QVERIFY(!progressCloseTimer()->isActive());   // stays until the user closes it
}

void tst_EndToEnd::aRunDeliveredWithoutAFaultClosesItsProgressWindowAfterThreeSeconds()
{
    startServer({.holdFinalReply = 1});
    click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", [](QWidget *dialog) {
        tickContacts(dialog, 5);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
    });
    QTRY_VERIFY(progressRunEnded());
    QTRY_VERIFY(m_server->holdingReply());
    QVERIFY(!progressCloseTimer()->isActive());

    m_server->releaseHeldReply();
    QTRY_VERIFY(progressCloseTimer()->isActive());
    QCOMPARE(progressSummary(), u"Delivered 5, refused 0, waiting 0, in doubt 0, not sent 0"_s);
    QTimer *timer = progressCloseTimer();
    QCOMPARE(timer->interval(), 3000);
    timer->start(0);   // what the timer does when its 3 s are up
    QTRY_VERIFY(!progressWindow());
}

// Escape pressed in the progress window as soon as the run shows it: the run stops after the copy
// in hand, the count is right, the window stays until the run has ended, and the copies that went
// are the ones the server gets.
void tst_EndToEnd::escapeInTheProgressWindowStopsTheRunWithoutACrash()
{
    const int rows = 1000;
    addContacts(rows);
    bool wasRunning = false;
    whenProgressShows([&wasRunning](QWidget *progress) {
        wasRunning = !progress->findChild<QPushButton *>(u"cmdClose"_s)->isEnabled();
        QTest::keyClick(progress, Qt::Key_Escape);
    });
    const auto window = click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", [rows](QWidget *dialog) {
        tickContacts(dialog, rows);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
    });
    QTRY_VERIFY(progressWindow() && progressWindow()->findChild<QPushButton *>(u"cmdClose"_s)->isEnabled());
    QVERIFY(wasRunning);   // the window waited for the run
    const QString text = progressText();
    QVERIFY2(text.startsWith(u"Sending stopped at your request. Recipients processed: "_s), qPrintable(text));
    const int processed = text.section(u' ', -1).toInt();
    QVERIFY2(processed < rows, qPrintable(text));
    QTRY_COMPARE(m_server->messages().size(), processed);
    QCOMPARE(bool(window), processed == 0);   // the composed message stays only when nothing went
    progressWindow()->close();                // closing the ended run's window is harmless
    QTRY_VERIFY(!progressWindow());
}

// A run of 1000 rows stopped as soon as it shows (a second click meanwhile is refused), then
// Continue at the next click: every row was received exactly once.
void tst_EndToEnd::stopThenContinueSendsEveryRowExactlyOnce()
{
    const int rows = 1000;
    addContacts(rows);
    QString busy;
    whenProgressShows([&busy](QWidget *progress) {
        progress->findChild<QPushButton *>(u"cmdStop"_s)->click();
        whenMessageBox(&busy);
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *widget : windows) {
            if (auto *message = qobject_cast<app::ItemWindow *>(widget))
                clickButton(message);   // a second click while the run still goes
        }
    });
    const QByteArray draft = "From: a@b.cd\r\nSubject: Hello #Name#\r\n\r\nHi #Name# #Unsubscribe#\r\n";
    auto window = click(draft, [rows](QWidget *dialog) {
        tickContacts(dialog, rows);
        dialog->findChild<QPushButton *>(u"Command9"_s)->click();
    });
    QTRY_VERIFY(progressWindow() && progressWindow()->findChild<QPushButton *>(u"cmdClose"_s)->isEnabled());
    QVERIFY2(busy.startsWith(u"A mailing is being sent."_s), qPrintable(busy));
    const QString stopped = progressText();
    QVERIFY2(stopped.startsWith(u"Sending stopped at your request. Recipients processed: "_s), qPrintable(stopped));
    const int first = stopped.section(u' ', -1).toInt();
    QVERIFY2(first < rows, qPrintable(stopped));
    QTRY_COMPARE(m_server->messages().size(), first);
    QCOMPARE(bool(window), first == 0);   // copies went: the composed message is done with
    if (window)
        window->close();

    // The next click offers the unfinished run; Continue sends only the rows without a copy.
    QString offered;
    continueWhenOffered(&offered);
    window = click("From: a@b.cd\r\nSubject: Other\r\n\r\nOther\r\n", nullptr);
    QTRY_VERIFY(!offered.isEmpty());
    QVERIFY2(offered.contains(u"Hello #Name# — %1 of %2 rows not sent yet"_s.arg(QLocale().toString(rows - first),
                                                                                 QLocale().toString(rows))),
             qPrintable(offered));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->messages().size(), rows, 30000);
    QSet<QString> recipients;
    for (const SmtpServer::Message &message : m_server->messages())
        recipients.insert(message.recipients.join(u' '));
    QCOMPARE(recipients.size(), rows);   // no row twice
    QTRY_VERIFY(!runs().first().unfinished());
    QVERIFY(window);   // the other message was not touched
}

// A run as corvane-send writes it, a batch of rows at a time, with each row's values kept with the
// row, and its message; made after the host started, as a mailing from a terminal is.
host::RunSummary tst_EndToEnd::batchRun(const QList<QList<QStringList>> &batches)
{
    host::local::RunDatabase &database = m_host->store().runs();
    const QJsonObject request{{u"mode"_s, u"merged"_s},
                              {u"headers"_s, QJsonArray{u"EMail"_s, u"Name"_s}},
                              {u"unsubscribe"_s, QJsonObject{{u"on"_s, false}}}};
    const auto run = database.beginRun(u"Hello #Name#"_s, request);
    if (!run.ok())
        return {};
    for (const QList<QStringList> &batch : batches)
        database.addRows(run->id, batch, false);
    database.finishRun(run->id);
    writeFile(run->templatePath, "From: a@b.cd\r\nSubject: Hello #Name#\r\n\r\nHi #Name#.\r\n");
    return *run;
}

// A run written a batch at a time (corvane-send's) keeps its list with its rows, not in its
// request: the host's Continue merges each row's own values from there.
void tst_EndToEnd::continueOfARunWrittenInBatchesMergesTheValuesKeptWithItsRows()
{
    // The first click offers the run, while the offer made as the host started is still to come:
    // that one asks nothing over the question on screen.
    const host::RunSummary run = batchRun(
        {{{u"ann@example.org"_s, u"Ann"_s}, {u"bob@example.org"_s, u"Bob"_s}}, {{u"cem@example.org"_s, u"Cem"_s}}});
    QVERIFY(!run.id.isEmpty());
    QString offered;
    continueWhenOffered(&offered);
    const auto window = click("From: a@b.cd\r\nSubject: Other\r\n\r\nOther\r\n", nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->messages().size(), 3, 30000);
    QMap<QString, QByteArray> byRecipient;
    for (const SmtpServer::Message &message : m_server->messages())
        byRecipient.insert(message.recipients.join(u' '), message.data);
    QVERIFY(byRecipient.value(u"ann@example.org"_s).contains("Hi Ann."));
    QVERIFY(byRecipient.value(u"bob@example.org"_s).contains("Hi Bob."));
    QVERIFY(byRecipient.value(u"cem@example.org"_s).contains("Subject: Hello Cem"));
    QTRY_COMPARE(m_host->store().runs().counts(run.id).delivered, 3);
    QVERIFY(window);
}

// A run of corvane-send longer than the dialog's lists cannot be continued by the host: it says
// how it is, and the run is left as it was.
void tst_EndToEnd::aRunLongerThanTheDialogsListsIsContinuedFromATerminal()
{
    QList<QStringList> rows;
    for (int row = 1; row <= 32768; ++row)
        rows.append({u"p%1@example.org"_s.arg(row), u"P%1"_s.arg(row)});
    const host::RunSummary run = batchRun({rows});
    QVERIFY(!run.id.isEmpty());
    QString offered;
    continueWhenOffered(&offered);
    QString told;
    whenModal(
        [](QWidget *modal) {
            const auto *box = qobject_cast<QMessageBox *>(modal);
            return box && !box->text().contains(u"not sent yet"_s);
        },
        [&told](QWidget *modal) {
            told = qobject_cast<QMessageBox *>(modal)->text();
            qobject_cast<QMessageBox *>(modal)->accept();
        });
    // After the message the click goes on to the dialog for the message clicked on.
    const auto window = click("From: a@b.cd\r\nSubject: Other\r\n\r\nOther\r\n",
                              [](QWidget *dialog) { dialog->close(); });
    QTRY_VERIFY(!told.isEmpty());
    QVERIFY2(told.contains(u"This mailing has %1 rows"_s.arg(QLocale().toString(32768))), qPrintable(told));
    QVERIFY2(told.contains(u"corvane-send --continue "_s + run.id), qPrintable(told));
    QVERIFY(window);   // the message clicked on stays open
    QVERIFY(!progressWindow());
    QCOMPARE(m_host->store().runs().counts(run.id).notSent, 32768);
    QVERIFY(m_server->messages().isEmpty());
}

// File > Quit while a run goes and its progress window is open: the event loop ends (so does
// corvane), the run stopped after the copy in hand, and what was not sent waits for Continue.
void tst_EndToEnd::quitWithTheProgressWindowOpenEndsTheProgramAndTheRunStaysForContinue()
{
    const int rows = 1000;
    addContacts(rows);
    app::MainWindow mainWindow(*m_host);
    mainWindow.show();
    bool quitWhileRunning = false;
    whenProgressShows([&](QWidget *progress) {
        quitWhileRunning = !progress->findChild<QPushButton *>(u"cmdClose"_s)->isEnabled();
        mainWindow.findChild<QAction *>(u"actionQuit"_s)->trigger();
    });
    QTimer::singleShot(0, this, [this, rows] {
        click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", [rows](QWidget *dialog) {
            tickContacts(dialog, rows);
            dialog->findChild<QPushButton *>(u"Command2"_s)->click();
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(60000);

    QCOMPARE(QCoreApplication::exec(), 0);   // what corvane's main returns

    QVERIFY(quitWhileRunning);
    QVERIFY(!progressWindow());
    QVERIFY(m_host->windows().isEmpty());
    const host::RunSummary run = runs().first();
    QVERIFY(run.unfinished());
    int withoutCopy = 0;
    for (const host::RunRow &row : rowsOf(run.id))
        withoutCopy += row.state == host::RowState::NotSent ? 1 : 0;
    QVERIFY(withoutCopy > 0);   // stopped after the copy in hand: the rest was never handed over
}

// A pack size that rounds below 1 is refused by the dialog's check: no run starts to fail.
void tst_EndToEnd::packSizeBelowOneHalfIsRefusedBeforeAnyRun()
{
    QString told;
    const auto window = click("From: a@b.cd\r\nSubject: News\r\n\r\nNews\r\n", [&told](QWidget *dialog) {
        tickContacts(dialog, 3);
        dialog->findChild<QRadioButton *>(u"Option2"_s)->click();
        dialog->findChild<QLineEdit *>(u"Text2"_s)->setText(u"0.4"_s);
        whenMessageBox(&told);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
        dialog->findChild<QPushButton *>(u"Command3"_s)->click();   // Close Without Sending
    });
    QTRY_VERIFY(!told.isEmpty());
    QVERIFY2(told.startsWith(u"The number of addresses per BCC mail must be greater than 0."_s), qPrintable(told));
    QVERIFY(window);   // the composed message stays open with its text
    QVERIFY(!progressWindow());
    QVERIFY(m_server->messages().isEmpty());
}

void tst_EndToEnd::aSentItemsFolderDifferingInCaseIsNotUsed()
{
    const QString sentItems = storeRoot() + u"/Sent Items"_s;
    QVERIFY(QDir(sentItems + u"/Corvane Mass Mailer"_s).removeRecursively());
    QVERIFY(host::local::maildir::create(sentItems + u"/corvane mass mailer"_s).ok());
    const auto window = click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", [](QWidget *dialog) {
        tickContacts(dialog, 1);
        dialog->findChild<QPushButton *>(u"Command2"_s)->click();
    });
    QTRY_VERIFY(!window);

    QTRY_COMPARE(m_server->messages().size(), 1);
    QTRY_COMPARE(host::local::maildir::messageFiles(sentItems).size(), 1);   // the user's Sent Items itself
    QVERIFY(host::local::maildir::messageFiles(sentItems + u"/corvane mass mailer"_s).isEmpty());
}

// The dialog opens in English, so the Configuration tab can choose another language.
void tst_EndToEnd::aStoredLanguageThatCannotLoadFallsBackToEnglishWithAMessage()
{
    host::local::IniSettingsStore settings(m_folder->filePath(u"config"_s));
    QVERIFY(settings.SaveSetting(u"Corvane Mass Mailer"_s, u"Settings"_s, u"Language"_s, u"KLINGON"_s).ok());
    QString shown;
    whenMessageBox(&shown);
    QString firstTab;
    const auto window = click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n",
                              [&firstTab](QWidget *dialog) {
                                  firstTab = dialog->findChild<QTabWidget *>(u"SSTab1"_s)->tabText(0);
                                  dialog->findChild<QPushButton *>(u"Command3"_s)->click();   // Close Without Sending
                              });

    QTRY_VERIFY(!firstTab.isEmpty());
    QVERIFY2(shown.contains(u"The language KLINGON could not be loaded"_s), qPrintable(shown));
    QVERIFY2(shown.contains(u"English"_s), qPrintable(shown));
    QCOMPARE(firstTab, u"Basic"_s);
    QVERIFY(window);   // the composed message stays
    QVERIFY(m_server->messages().isEmpty());
}

void tst_EndToEnd::aLogThatCannotBeWrittenEndsTheClickBeforeTheDialog()
{
    const QString blocked = m_folder->filePath(u"not-a-folder"_s);
    writeFile(blocked, "a file where the log's folder should be");
    qputenv("XDG_STATE_HOME", blocked.toUtf8());
    QString shown;
    whenMessageBox(&shown);
    const auto window = click("From: a@b.cd\r\nSubject: Hello\r\n\r\nHi #Unsubscribe#\r\n", nullptr);

    QVERIFY2(shown.contains(blocked), qPrintable(shown));   // the error's description names the place
    QVERIFY(window);
    QVERIFY(m_server->messages().isEmpty());
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_EndToEnd.moc"
