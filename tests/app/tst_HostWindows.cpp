// The host program with the real add-in loaded from its per-user entry: message and contact
// windows, the add-in's button on their "Standard" bars, the saved toolbar layout, the host's
// own Send, drafts, and messages left in doubt. Runs offscreen.

#include "AddIns.h"
#include "ColumnWidths.h"
#include "CommandBarView.h"
#include "ContactWindow.h"
#include "ContactsWindow.h"
#include "Host.h"
#include "HostSettings.h"
#include "InDoubtDialog.h"
#include "MailWindow.h"
#include "MainWindow.h"
#include "RecordingPrompts.h"
#include "SettingsDialog.h"
#include "SmtpServer.h"
#include "host/local/ContactFiles.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Drives a complete host inside the test process and checks both what its windows show and what
// ends up on disk. Before each test, init() prepares a fresh temporary folder with settings and
// the add-in's entry; the test then calls startHost() itself, which leaves room to change settings
// or plant files first. Tests work through widgets found by object name, or call the window and
// item objects directly. Questions and warnings for the user go to m_prompts, whose answers are
// preset and whose records are compared afterwards. Delivery and folder reads finish in the
// background, so their results are waited for, not read at once.
const QString buttonCaption = u"Corvane Send mass mail"_s;
// The group name of the add-in's entry in the registry file. setLoadBehavior() builds its key from
// it, "CorvaneMassMailer.Connect/LoadBehavior".
const QString addInProgId = u"CorvaneMassMailer.Connect"_s;

// Returns the first action whose text equals the caption exactly, letter case included, or
// nullptr. A hidden action is found as well, which lets a test tell a button that is hidden from
// one that was never put on the bar.
QAction *actionCaptioned(app::ItemWindow *window, const QString &caption)
{
    const QList<QAction *> actions = window->standardBar()->actions();
    for (QAction *action : actions) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

// Gives the widget the bar made for the action, because visibility and button style as the user
// sees them belong to that widget. The result is null when the action is not on this bar or is
// shown by some other kind of widget.
QToolButton *buttonOf(app::ItemWindow *window, QAction *action)
{
    return qobject_cast<QToolButton *>(window->standardBar()->widgetForAction(action));
}

// The add-in's controls on a window's "Standard" bar, found as the add-in finds them.
int addedButtons(app::ItemWindow *window)
{
    // Counts instead of stopping at the first match, so that a result of 1 proves two things: the
    // button is there, and it was not added a second time. Unlike actionCaptioned(), the
    // comparison ignores letter case.
    int count = 0;
    for (const auto &control : window->inspector()->commandBars()(u"Standard"_s).controls())
        count += control->Caption().compare(buttonCaption, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

// Makes the missing parent folders first, so a test can write "store/Contacts/Big/all.vcf" before
// a host has created the store. Existing content is replaced. The file is closed when the function
// returns, so whoever reads it next sees all the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Presses a button of the next modal dialog of that name as soon as it shows, after running
// `whileOpen`.
void pressInNextModal(const QString &dialogName, const QString &buttonName, std::function<void()> whileOpen = {})
{
    // A modal dialog keeps the call that opened it from returning, so the press has to be arranged
    // beforehand: call this first, then trigger the action. The timer ticks inside the dialog's
    // own event loop. It lives on the heap because it must outlast this function.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, dialogName, buttonName, whileOpen = std::move(whileOpen)] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != dialogName)
            return;
        // Stopped before the callback and the click, since either may process events and a further
        // tick would then press again. The timer is released with deleteLater() because this code
        // runs inside the timer's own signal, where deleting it would destroy the running lambda.
        poll->stop();
        poll->deleteLater();
        if (whileOpen)
            whileOpen();
        if (auto *button = modal->findChild<QPushButton *>(buttonName))
            button->click();
    });
    poll->start(20);
}

// Hidden windows are passed over, because a closed window can stay in the list of top-level
// widgets until it is deleted. The first visible widget of that name decides the result: if it is
// not a Widget, the answer is null.
template <typename Widget>
Widget *visibleTopLevel(const QString &objectName)
{
    const QList<QWidget *> widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == objectName && widget->isVisible())
            return qobject_cast<Widget *>(widget);
    }
    return nullptr;
}

// Returns bare file names in name order, so callers add the folder themselves. A folder that does
// not exist gives an empty list, which lets "nothing was sent" be checked even when no delivery
// has created the pickup folder yet.
QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

}   // namespace

// Qt Test runs each private slot below as a test of its own, except init() and cleanup(), which it
// calls around every one of them. No test may count on what another left behind: folder, prompts
// and host are new each time.
class tst_HostWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addInButtonIsShownInMailWindowsOnly();
    void clickedWindowBecomesTheActiveOne();
    void savedLayoutKeepsTheButtonAcrossARestart();
    void hostSendDeliversThroughThePickupFolder();
    void sendWithoutRecipientsKeepsTheWindowAndSaysWhy();
    void undeliveredMessageWaitsInTheOutboxUntilSendReceive();
    void settingsDialogPutsTheTransportTogether();
    void settingsDialogSetsTimeoutsAndTrustAndKeepsWhatItDoesNotShow();
    void htmlDraftSwitchedToPlainTextLosesItsHtmlPart();
    void aPastedPictureTravelsInsideTheDraft();
    void closeWithDiscardClosesWithoutSaving();
    void messagesInDoubtWaitForTheUser();
    void brokenAddInEntryIsReportedOnceAndTheRestRuns();
    void mainWindowShowsEveryFolderWithTheDeliveryStateOfItsMessages();
    void aLimitOfTheAccountHoldsTheNextMessageAndSaysUntilWhen();
    void aRefusedLoginIsToldOnceAndSendingWaitsForThePassword();
    void trustingTheCertificatePinsItAndDeliveryResumes();
    void theFirstStartAsksWhoSendsUntilTheUserSays();
    void aSentDraftLeavesDrafts();
    void aContactIsCreatedEditedAndDeletedThroughItsVCardFile();
    void aBigFolderIsReadWhileTheWindowGoesOn();
    void anOpenedCardIsSavedIntoAContactFolder();
    void vCardAndCsvFilesAreImportedIntoTheFolderShown();
    void columnsFitTheirContentUntilTheUserSetsThem();

private:
    // Starts a host over the test's store and configuration.
    bool startHost();
    // Ends the running host and starts another over the same folder, as closing and reopening the
    // program would. Settings, store and toolbar layout carry over through their files. Treat
    // window pointers taken from the old host as gone, and open new windows afterwards.
    bool restartHost();
    // Changes the add-in's entry on disk. The tests follow it with restartHost(), because the
    // running host has already decided which add-ins to load.
    void setLoadBehavior(int loadBehavior);

    // This and the two paths below lie in the temporary folder and are worked out from m_folder at
    // each call, so they can be used only between init() and cleanup().
    QString config() const { return m_folder->filePath(u"config"_s); }
    QString storeRoot() const { return m_folder->filePath(u"store"_s); }
    // Nothing in init() creates this folder. Some tests put a plain file at this very path to make
    // delivery fail.
    QString pickup() const { return m_folder->filePath(u"pickup"_s); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // host goes before the prompts it asks and the folder it works in.
    std::unique_ptr<QTemporaryDir> m_folder;
    RecordingPrompts m_prompts;
    std::unique_ptr<app::Host> m_host;
};

// Takes whatever read() gives for a new configuration folder and replaces only the store, the
// transport and the sender, so everything else keeps its default. The host is not started here,
// since several tests have to change settings or place files before it reads them.
void tst_HostWindows::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The variable belongs to the whole process, so it is set anew for each test. Otherwise the
    // add-in would go on logging into the folder of an earlier test, and the test that reads the
    // log would not find its records.
    qputenv("XDG_STATE_HOME", m_folder->filePath(u"state"_s).toUtf8());   // the add-in's activity log
    // Clears recorded warnings and questions along with preset answers. Without this the counts
    // compared in one test would include those of the test before it.
    m_prompts = RecordingPrompts();
    host::local::IniSettingsStore settingsStore(config());
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    settings.storeRoot = storeRoot();
    settings.transport = u"pickup:"_s + pickup();
    settings.identityName = u"Test Sender"_s;
    settings.identityAddress = u"sender@example.com"_s;
    QVERIFY(settings.write(settingsStore));
    const auto entry = app::AddInRegistry(config()).registerAddIn(QString::fromUtf8(REAL_ADDIN));
    QVERIFY2(entry, qPrintable(entry.error()));
}

// The host goes first, while its store and settings files still exist for anything it does on the
// way out. Releasing the QTemporaryDir then deletes the folder. Qt Test calls this after a failed
// test too, so a failure does not leave its host running into the next test.
void tst_HostWindows::cleanup()
{
    m_host.reset();
    m_folder.reset();
}

// Expects that no host is running, and returns what the host's own start() reports. The tests
// check that value, because nothing after a failed start would mean anything.
bool tst_HostWindows::startHost()
{
    m_host = std::make_unique<app::Host>(config(), m_prompts);
    return m_host->start();
}

bool tst_HostWindows::restartHost()
{
    // Needed although startHost() assigns a new host anyway: make_unique builds the new object
    // before the assignment releases the old one. Without the reset, two hosts would be open over
    // the same store for a moment, and the new one could read files before the old one was
    // finished with them.
    m_host.reset();
    return startHost();
}

// With 2 the add-in is left unloaded at the next start, with 3 it is loaded again. The QSettings
// object is local, so its destructor writes the change to disk before the function returns and a
// restart right after it reads the new value.
void tst_HostWindows::setLoadBehavior(int loadBehavior)
{
    QSettings entries(app::AddInRegistry(config()).filePath(), QSettings::IniFormat);
    entries.setValue(addInProgId + u"/LoadBehavior"_s, loadBehavior);
}

// The contact window does have the add-in's button, but hidden, so the test first finds the action
// and then checks that neither it nor its widget is visible. Being hidden is a matter of each
// window, which is why mail windows are checked before and after the contact window opens.
void tst_HostWindows::addInButtonIsShownInMailWindowsOnly()
{
    QVERIFY(startHost());
    app::Host &host = *m_host;
    // Checked before anything else, because an add-in that cannot be loaded is reported as a
    // warning. Its text then appears in the failure, instead of a missing button further down.
    QCOMPARE(m_prompts.warnings, QStringList());
    QCOMPARE(host.addIns().connected().size(), size_t(1));
    QCOMPARE(host.addIns().connected().front().entry.progId, addInProgId);

    app::MailWindow *mail = host.openNewMessage();
    QVERIFY(QTest::qWaitForWindowExposed(mail));
    QAction *mailButton = actionCaptioned(mail, buttonCaption);
    QVERIFY(mailButton);
    QVERIFY(buttonOf(mail, mailButton)->isVisible());
    QCOMPARE(buttonOf(mail, mailButton)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(!mailButton->icon().isNull());

    const QString card = m_folder->filePath(u"ann.vcf"_s);
    writeFile(card,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n");
    auto *contact = qobject_cast<app::ContactWindow *>(host.openFile(card));
    QVERIFY(contact);
    QVERIFY(QTest::qWaitForWindowExposed(contact));
    QCOMPARE(contact->inspector()->CurrentItem()->Class(), int(host::olContact));
    QAction *contactButton = actionCaptioned(contact, buttonCaption);
    QVERIFY(contactButton);
    QVERIFY(!contactButton->isVisible());
    QVERIFY(!buttonOf(contact, contactButton)->isVisible());
    // The first mail window again: hiding the button in the contact window must not have reached
    // over to this one.
    QVERIFY(buttonOf(mail, mailButton)->isVisible());

    app::MailWindow *second = host.openNewMessage();
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QVERIFY(buttonOf(second, actionCaptioned(second, buttonCaption))->isVisible());
    // By now the add-in has seen a mail window, a contact window and another mail window. Exactly
    // one button shows that it does not add to a bar twice. The three inspectors counted next are
    // these same windows.
    QCOMPARE(addedButtons(second), 1);
    QCOMPARE(host.application().Inspectors().Count(), 3);
}

// The window opened last is the active one, so the test clicks in the other. If the add-in or host
// kept using the newest window, the sending dialog would belong to the wrong message and the
// comparison would fail.
void tst_HostWindows::clickedWindowBecomesTheActiveOne()
{
    QVERIFY(startHost());
    app::Host &host = *m_host;
    app::MailWindow *first = host.openNewMessage();
    app::MailWindow *second = host.openNewMessage();
    QCOMPARE(host.application().ActiveInspector(), std::static_pointer_cast<host::Inspector>(second->inspector()));

    // The click opens the sending dialog for the clicked window; it is closed unsent. A real
    // click activates the window first; the offscreen platform needs to be told.
    QApplication::setActiveWindow(first);
    // Has to be taken while the dialog is open. Once trigger() returns the dialog is gone, and the
    // active window at that point would say nothing about the one the add-in worked with.
    std::shared_ptr<host::Inspector> activeWhileOpen;
    pressInNextModal(u"dlgSend"_s, u"Command3"_s, [&] { activeWhileOpen = host.application().ActiveInspector(); });
    actionCaptioned(first, buttonCaption)->trigger();

    QCOMPARE(activeWhileOpen, std::static_pointer_cast<host::Inspector>(first->inspector()));
    QCOMPARE(m_prompts.warnings, QStringList());
    // Closed without sending: the draft stays open and the log has a start and an end record.
    QVERIFY(first->isVisible());
    QFile log(m_folder->filePath(u"state/corvane-mass-mailer/massmail.log"_s));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    QVERIFY2(records.contains("Mass mailing session started.") && records.contains("Mass mailing session ended."),
             records.constData());
}

// Goes through three runs over one folder. The first has the add-in create the button, the second
// runs without the add-in and must show the button from the saved layout alone, and the third has
// both, where the add-in must take up the saved button instead of adding another.
void tst_HostWindows::savedLayoutKeepsTheButtonAcrossARestart()
{
    QVERIFY(startHost());
    app::MailWindow *mail = m_host->openNewMessage();
    const auto added = mail->inspector()->commandBars()(u"Standard"_s).Controls(buttonCaption);
    // The id is the button's identity across restarts. The same number in the second and third run
    // proves that the control was restored, and not made anew with the same caption.
    const int id = added->Id();

    setLoadBehavior(2);   // the add-in stays away: only the saved layout can bring the button back
    QVERIFY(restartHost());
    QCOMPARE(m_host->addIns().connected().size(), size_t(0));
    app::MailWindow *withoutAddIn = m_host->openNewMessage();
    QVERIFY(QTest::qWaitForWindowExposed(withoutAddIn));
    const auto kept = withoutAddIn->inspector()->commandBars()(u"Standard"_s).Controls(buttonCaption);
    QCOMPARE(kept->Id(), id);
    QCOMPARE(kept->Caption(), buttonCaption);
    QCOMPARE(kept->Style(), int(host::msoButtonIconAndCaption));
    QCOMPARE(kept->FaceId(), int(host::idSend));
    // The checks above read the control object, these read the toolbar widget. Both are needed,
    // since a restored control could be right while the bar the user sees does not follow it.
    QAction *action = actionCaptioned(withoutAddIn, buttonCaption);
    QVERIFY(action);
    QCOMPARE(buttonOf(withoutAddIn, action)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    setLoadBehavior(3);
    QVERIFY(restartHost());
    app::MailWindow *withAddIn = m_host->openNewMessage();
    QCOMPARE(addedButtons(withAddIn), 1);
    QCOMPARE(withAddIn->inspector()->commandBars()(u"Standard"_s).Controls(buttonCaption)->Id(), id);
}

// Follows one message from typed fields to the pickup folder, Sent Items, the closed window and
// the event that add-ins receive. These happen at different times, so the test waits for each one
// that need not be finished when the earlier ones are.
void tst_HostWindows::hostSendDeliversThroughThePickupFolder()
{
    QVERIFY(startHost());
    app::Host &host = *m_host;
    QList<host::DeliveryOutcome> outcomes;
    host.application().Delivered.subscribe([&outcomes](const host::DeliveryOutcome &o) { outcomes.append(o); });
    // The window deletes itself after sending. A QPointer turns null when that happens, which
    // gives the test something to wait for, where a plain pointer would be left dangling.
    QPointer<app::MailWindow> mail = host.openNewMessage();
    QVERIFY(QTest::qWaitForWindowExposed(mail));
    mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com; bob@example.org"_s);
    mail->findChild<QLineEdit *>(u"Subject"_s)->setText(u"Quarterly figures"_s);
    mail->findChild<QTextEdit *>(u"Body"_s)->setPlainText(u"The figures are in."_s);

    actionCaptioned(mail, u"Send"_s)->trigger();

    QCOMPARE(m_prompts.warnings, QStringList());
    // Delivered in the background.
    QTRY_COMPARE(host::local::maildir::messageFiles(storeRoot() + u"/Sent Items"_s).size(), 1);
    // Read without waiting, because the message's arrival in Sent Items, awaited above, is taken
    // as the sign that the transport has finished with it.
    const QStringList messages = filesIn(pickup(), u"*.eml"_s);
    QCOMPARE(messages.size(), 1);
    QFile envelope(QDir(pickup()).filePath(filesIn(pickup(), u"*.rcpt"_s).value(0)));
    QVERIFY(envelope.open(QIODevice::ReadOnly));
    QCOMPARE(envelope.readAll(), "From: sender@example.com\nTo: ann@example.com\nTo: bob@example.org\n");
    const auto sent = host::local::MimeMessage::readFile(QDir(pickup()).filePath(messages.front()));
    QVERIFY(sent);
    QCOMPARE(sent->subject(), u"Quarterly figures"_s);
    QCOMPARE(sent->fromAddress(), u"sender@example.com"_s);
    QCOMPARE(sent->plainBody().trimmed(), u"The figures are in."_s);
    QCOMPARE(host.waitingCount(), 0);
    QTRY_VERIFY(mail.isNull());
    // The window held typed text that was never saved as a draft, yet closing after a send must
    // not ask about saving it.
    QCOMPARE(m_prompts.saveQuestions, 0);
    QTRY_COMPARE(outcomes.size(), 1);   // what the add-ins see of the delivery, queued into this thread
    QCOMPARE(outcomes[0].kind, host::DeliveryOutcome::Kind::Delivered);
    QCOMPARE(outcomes[0].subject, u"Quarterly figures"_s);
    QCOMPARE(outcomes[0].delivered, (QStringList{u"ann@example.com"_s, u"bob@example.org"_s}));
}

// The refusal comes within trigger() itself, so the warning is checked without waiting. What the
// user typed must not be lost: the window stays open for a recipient to be added, and nothing
// reaches the pickup folder.
void tst_HostWindows::sendWithoutRecipientsKeepsTheWindowAndSaysWhy()
{
    QVERIFY(startHost());
    app::Host &host = *m_host;
    app::MailWindow *mail = host.openNewMessage();
    mail->findChild<QLineEdit *>(u"Subject"_s)->setText(u"Nobody"_s);

    actionCaptioned(mail, u"Send"_s)->trigger();

    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY2(m_prompts.warnings.front().contains(u"no recipients"_s), qPrintable(m_prompts.warnings.front()));
    QVERIFY(mail->isVisible());
    QVERIFY(filesIn(pickup(), u"*.eml"_s).isEmpty());
}

// A failure for now is no error for the user: the message waits for its next attempt, and
// Send/Receive tries it again at once.
void tst_HostWindows::undeliveredMessageWaitsInTheOutboxUntilSendReceive()
{
    writeFile(pickup(), "a file where the pickup folder should be");   // delivery fails until it goes
    QVERIFY(startHost());
    app::Host &host = *m_host;
    QPointer<app::MailWindow> mail = host.openNewMessage();
    mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com"_s);
    mail->findChild<QLineEdit *>(u"Subject"_s)->setText(u"Later"_s);

    actionCaptioned(mail, u"Send"_s)->trigger();

    // value(0) gives a default entry while the list is empty, so this can be polled from the
    // start. It becomes 1 once the first attempt has failed and been counted.
    QTRY_COMPARE(host.store().outbox().waiting().value(0).state.attempts, 1);
    QVERIFY(!host.store().outbox().waiting().value(0).state.lastReply.isEmpty());
    QCOMPARE(m_prompts.warnings, QStringList());
    QCOMPARE(host.waitingCount(), 1);
    QTRY_VERIFY(mail.isNull());   // the message was sent from the window; it waits in the Outbox

    app::MailWindow *other = host.openNewMessage();
    // The first window is gone by now, so the counter is read in a second one. The text must
    // follow the Outbox in both directions and in its grammar: "1 message" while it waits, "0
    // messages" once it went.
    auto *count = other->findChild<QLabel *>(u"OutboxCount"_s);
    QTRY_COMPARE(count->text(), u"Outbox: 1 message waiting"_s);
    QVERIFY(QFile::remove(pickup()));
    other->findChild<QAction *>(u"actionSendReceive"_s)->trigger();

    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 1);
    QTRY_COMPARE(count->text(), u"Outbox: 0 messages waiting"_s);
    QCOMPARE(host.waitingCount(), 0);
    QCOMPARE(m_prompts.warnings, QStringList());
}

void tst_HostWindows::settingsDialogPutsTheTransportTogether()
{
    app::HostSettings settings;
    settings.storeRoot = storeRoot();
    settings.transport = u"pickup:"_s + pickup();
    settings.identityName = u"Test Sender"_s;
    settings.identityAddress = u"sender@example.com"_s;
    settings.keepRunsDays = 30;
    app::SettingsDialog dialog(settings, m_prompts);
    dialog.findChild<QComboBox *>(u"TransportKind"_s)->setCurrentIndex(2);
    auto *keepRuns = dialog.findChild<QSpinBox *>(u"KeepRunsDays"_s);
    QCOMPARE(keepRuns->value(), 30);
    keepRuns->setValue(90);

    // accept() is called directly, without showing the dialog. A refused accept leaves the result
    // at its initial value, Rejected, so this check means "did not close", and the same dialog can
    // be completed and accepted below.
    dialog.accept();   // no SMTP server yet
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY2(m_prompts.warnings.front().contains(u"the SMTP server"_s), qPrintable(m_prompts.warnings.front()));

    dialog.findChild<QLineEdit *>(u"SmtpHost"_s)->setText(u" mail.example.com "_s);
    dialog.findChild<QComboBox *>(u"SmtpSecurity"_s)->setCurrentIndex(1);
    dialog.findChild<QLineEdit *>(u"SmtpUser"_s)->setText(u"sender"_s);
    dialog.findChild<QLineEdit *>(u"SmtpPassword"_s)->setText(u"secret"_s);
    dialog.accept();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const app::HostSettings changed = dialog.settings();
    QCOMPARE(changed.transport, u"smtps://mail.example.com:465"_s);
    QCOMPARE(changed.smtpUser, u"sender"_s);
    QCOMPARE(changed.storeRoot, storeRoot());
    QCOMPARE(changed.keepRunsDays, 90);
    // The password comes back through a call of its own and not as part of the settings, so the
    // caller has to fetch it separately.
    QCOMPARE(dialog.password(), u"secret"_s);
}

// Advanced: the time-outs and the trust settings are shown, changed and checked; settings the
// dialog has no field for come back as they were.
void tst_HostWindows::settingsDialogSetsTimeoutsAndTrustAndKeepsWhatItDoesNotShow()
{
    app::HostSettings settings;
    settings.storeRoot = storeRoot();
    settings.transport = u"smtp://mail.example.com:587"_s;
    settings.identityAddress = u"sender@example.com"_s;
    // Differs from the default on purpose, so that the 900 found again after accepting shows the
    // value was carried through. The greeting time-out is left alone and must show its default of
    // 300.
    settings.timeouts.finalDot = 900;
    settings.pinnedCertificate = QString(64, u'a');
    settings.keepRunsDays = 30;
    app::SettingsDialog dialog(settings, m_prompts);
    QCOMPARE(dialog.findChild<QSpinBox *>(u"TimeoutFinalDot"_s)->value(), 900);
    QCOMPARE(dialog.findChild<QSpinBox *>(u"TimeoutGreeting"_s)->value(), 300);
    QCOMPARE(dialog.findChild<QLineEdit *>(u"PinnedCertificate"_s)->text(), settings.pinnedCertificate);

    dialog.findChild<QSpinBox *>(u"TimeoutDataBlock"_s)->setValue(240);
    dialog.findChild<QSpinBox *>(u"IdleSeconds"_s)->setValue(15);
    // Each bad value is refused with what to do; the dialog stays open.
    const std::tuple<const char *, QString, QString> mistakes[] = {
        {"TrustedCertificates", m_folder->filePath(u"missing.pem"_s), u"missing.pem do not exist: name a PEM file"_s},
        {"PinnedCertificate", u"AB:CD"_s, u"must be a SHA-256 fingerprint: 64 hexadecimal digits"_s},
    };
    // Each round makes one mistake and then puts the field's former text back. The next round
    // therefore starts from valid fields, and its single warning can only be about its own
    // mistake.
    for (const auto &[field, value, says] : mistakes) {
        auto *edit = dialog.findChild<QLineEdit *>(QString::fromLatin1(field));
        const QString kept = edit->text();
        edit->setText(value);
        // Drops the warning of the round before, so the count of 1 below belongs to this attempt
        // alone.
        m_prompts.warnings.clear();
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(m_prompts.warnings.size(), 1);
        QVERIFY2(m_prompts.warnings.front().contains(says), qPrintable(m_prompts.warnings.front()));
        edit->setText(kept);
    }
    // Thirty-two bytes written as pairs of digits with colons between them. The 64 digits are what
    // counts for the check, so the colons are accepted, and the text is stored as typed, as the
    // comparison below shows.
    const QString fingerprint = u"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:"
                                "B5:C6:D7:E8:F9"_s;
    dialog.findChild<QLineEdit *>(u"PinnedCertificate"_s)->setText(fingerprint);
    // A folder that exists passes the check on which "missing.pem" failed, so the setting may name
    // a folder as well as a file.
    dialog.findChild<QLineEdit *>(u"TrustedCertificates"_s)->setText(m_folder->path());
    dialog.accept();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const app::HostSettings changed = dialog.settings();
    QCOMPARE(changed.timeouts.dataBlock, 240);
    QCOMPARE(changed.timeouts.idle, 15);
    QCOMPARE(changed.timeouts.finalDot, 900);
    QCOMPARE(changed.pinnedCertificate, fingerprint);
    QCOMPARE(changed.trustedCertificates, m_folder->path());
    QCOMPARE(changed.keepRunsDays, 30);
    // Written and read back under the keys the settings file documents.
    host::local::IniSettingsStore settingsStore(config());
    QVERIFY(changed.write(settingsStore));
    const app::HostSettings reread = app::HostSettings::read(settingsStore);
    QCOMPARE(reread.timeouts.dataBlock, 240);
    QCOMPARE(reread.pinnedCertificate, fingerprint);
}

// The draft holds the same text twice, as plain text and as HTML. Switching must leave only the
// plain part, in the open item and in the file. The #Name# marks have to come through unchanged,
// since mass mailing fills them in later.
void tst_HostWindows::htmlDraftSwitchedToPlainTextLosesItsHtmlPart()
{
    const QString draft = m_folder->filePath(u"draft.eml"_s);
    writeFile(draft,
              "From: a@example.com\r\nSubject: News for #Name#\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nDear #Name#\r\n"
              "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Dear <b>#Name#</b></p>\r\n--b--\r\n");
    QVERIFY(startHost());
    auto *mail = qobject_cast<app::MailWindow *>(m_host->openFile(draft));
    QVERIFY(mail);
    const std::shared_ptr<host::Inspector> inspector = m_host->application().ActiveInspector();
    QCOMPARE(inspector->EditorType(), int(host::olEditorHTML));
    auto item = std::dynamic_pointer_cast<host::MailItem>(inspector->CurrentItem());
    QVERIFY(item->HTMLBody().contains(u"<b>#Name#</b>"_s));

    mail->setHtmlEditing(false);

    QCOMPARE(inspector->EditorType(), int(host::olEditorText));
    // Fetched again after the switch, so that the checks look at the item the window holds now and
    // not at one taken while it was still HTML.
    item = std::dynamic_pointer_cast<host::MailItem>(inspector->CurrentItem());
    QCOMPARE(item->HTMLBody(), QString());
    QCOMPARE(item->Body().trimmed(), u"Dear #Name#"_s);
    // The window was opened from a file, so saving writes to that same path, and reading `draft`
    // again shows the result.
    QVERIFY(mail->saveDraft());
    const auto saved = host::local::MimeMessage::readFile(draft);
    QVERIFY(saved);
    QVERIFY(!saved->hasHtmlBody());
    QCOMPARE(saved->subject(), u"News for #Name#"_s);
}

// A picture pasted into an HTML body becomes a part of the message the body shows by "cid:",
// kept in the saved draft and shown again when the draft is opened.
void tst_HostWindows::aPastedPictureTravelsInsideTheDraft()
{
    const QString draft = m_folder->filePath(u"draft.eml"_s);
    writeFile(draft,
              "From: a@example.com\r\nSubject: Logo\r\nMIME-Version: 1.0\r\n"
              "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Our logo:</p>\r\n");
    QVERIFY(startHost());
    auto *mail = qobject_cast<app::MailWindow *>(m_host->openFile(draft));
    QVERIFY(mail);
    auto *body = mail->findChild<QTextEdit *>(u"Body"_s);
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    body->moveCursor(QTextCursor::End);
    auto *clip = new QMimeData;
    // The clipboard takes ownership of the QMimeData in the call below, so it is made with new and
    // must not be deleted here.
    clip->setImageData(picture);
    QApplication::clipboard()->setMimeData(clip);
    body->paste();
    QVERIFY(mail->saveDraft());

    const auto saved = host::local::MimeMessage::readFile(draft);
    QVERIFY(saved);
    const auto parts = saved->inlineParts();
    // Each entry pairs a content id with the part's data. The picture is stored as PNG, so
    // decoding it gives back the 8 by 6 pixels that were pasted.
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].second.mimeType, u"image/png"_s);
    QCOMPARE(QImage::fromData(parts[0].second.data).size(), QSize(8, 6));
    // The body must refer to the very id the part carries, otherwise the message would hold a
    // picture that nothing shows. The picture must also not turn up among the attachments, which
    // the next line checks.
    QVERIFY2(saved->htmlBody().contains(u"src=\"cid:"_s + parts[0].first + u'"'), qPrintable(saved->htmlBody()));
    QVERIFY(saved->attachments().isEmpty());

    mail->close();
    auto *again = qobject_cast<app::MailWindow *>(m_host->openFile(draft));
    QVERIFY(again);
    // The text document looks up pictures by their address. Finding an image under "cid:" plus the
    // id shows that the part was registered when the draft was loaded, and its size shows that it
    // was decoded.
    const QVariant shown = again->findChild<QTextEdit *>(u"Body"_s)->document()->resource(
        QTextDocument::ImageResource, QUrl(u"cid:"_s + parts[0].first));
    QCOMPARE(shown.value<QImage>().size(), QSize(8, 6));
}

void tst_HostWindows::closeWithDiscardClosesWithoutSaving()
{
    QVERIFY(startHost());
    app::Host &host = *m_host;
    QPointer<app::MailWindow> mail = host.openNewMessage();
    auto *subject = mail->findChild<QLineEdit *>(u"Subject"_s);
    // Typed key by key instead of set, so that the window counts as modified. Without a change to
    // lose, the missing save question below would prove nothing.
    QTest::keyClicks(subject, u"Unsaved"_s);
    QVERIFY(mail->isWindowModified());

    std::dynamic_pointer_cast<host::MailItem>(mail->currentItem())->Close(host::olDiscard);

    // The window goes away later, through the event loop, so its end is waited for. Only then do
    // the empty Drafts folder and the inspector count of 0 mean that the close is complete.
    QTRY_VERIFY(mail.isNull());
    QCOMPARE(m_prompts.saveQuestions, 0);
    QVERIFY(host::local::maildir::messageFiles(host.draftsFolder()).isEmpty());
    QCOMPARE(host.application().Inspectors().Count(), 0);
}

void tst_HostWindows::messagesInDoubtWaitForTheUser()
{
    {
        // The store lives in an inner block so that it is closed before the host opens the same
        // folder.
        auto store = host::local::LocalStore::open(storeRoot());
        QVERIFY(store);
        host::local::MimeMessage message;
        message.setSubject(u"Interrupted"_s);
        message.setFrom(u"Test Sender"_s, u"sender@example.com"_s);
        message.setAddresses(host::local::AddressField::To, u"carol@example.com"_s);
        QVERIFY((*store)->outbox().enqueue(message));
        const QString outbox = (*store)->outbox().path();
        // Plants what an interrupted delivery leaves behind: the message is queued normally and
        // its file is then moved from "new" to ".inflight". On starting, the host cannot know
        // whether such a message went out, so it must ask and not send.
        const QString name = filesIn(outbox + u"/new"_s, u"*"_s).value(0);
        QDir().mkpath(outbox + u"/.inflight"_s);
        QVERIFY(QFile::rename(outbox + u"/new/"_s + name, outbox + u"/.inflight/"_s + name));
    }

    QVERIFY(startHost());

    QVERIFY(filesIn(pickup(), u"*.eml"_s).isEmpty());
    auto *dialog = visibleTopLevel<app::InDoubtDialog>(u"InDoubtDialog"_s);
    QVERIFY(dialog);
    auto *list = dialog->findChild<QListWidget *>(u"Messages"_s);
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->text().contains(u"Interrupted"_s));
    QVERIFY(list->item(0)->text().contains(u"carol@example.com"_s));

    // Sent again only after the warning that it may arrive twice: the user first says no.
    m_prompts.confirmAnswer = false;
    dialog->findChild<QPushButton *>(u"SendAgain"_s)->click();
    QCOMPARE(m_prompts.confirmations, QStringList{u"Send again"_s});
    // Nothing is expected to happen, so there is no event to wait for. The pause gives a delivery
    // started by mistake the time to show up in the pickup folder.
    QTest::qWait(200);
    QVERIFY(filesIn(pickup(), u"*.eml"_s).isEmpty());
    QCOMPARE(m_host->store().outbox().inDoubt().size(), 1);
    QCOMPARE(list->count(), 1);

    m_prompts.confirmAnswer = true;
    dialog->findChild<QPushButton *>(u"SendAgain"_s)->click();

    QCOMPARE(m_prompts.confirmations.size(), 2);
    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 1);
    QVERIFY(m_host->store().outbox().inDoubt().isEmpty());
    QCOMPARE(m_prompts.warnings, QStringList());
}

void tst_HostWindows::brokenAddInEntryIsReportedOnceAndTheRestRuns()
{
    QSettings entries(app::AddInRegistry(config()).filePath(), QSettings::IniFormat);
    entries.setValue(u"Gone.AddIn/FriendlyName"_s, u"Gone"_s);
    entries.setValue(u"Gone.AddIn/LoadBehavior"_s, 3);
    entries.setValue(u"Gone.AddIn/Path"_s, m_folder->filePath(u"gone.so"_s));
    // Unlike in setLoadBehavior(), this object lives until the end of the test, so the entry has
    // to be written out explicitly before the host reads the file.
    entries.sync();

    QVERIFY(startHost());
    app::Host &host = *m_host;
    app::MailWindow *mail = host.openNewMessage();
    // A second window is opened only to show that the broken entry is reported once for the host
    // and not again with each window.
    host.openNewMessage();

    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY2(m_prompts.warnings.front().contains(u"Gone.AddIn"_s), qPrintable(m_prompts.warnings.front()));
    QVERIFY(actionCaptioned(mail, buttonCaption));
}

// Selects a folder of the main window by its title and returns the rows of its message list.
QList<QStringList> showFolder(app::MainWindow &window, const QString &title)
{
    auto *folders = window.findChild<QTreeWidget *>(u"Folders"_s);
    const auto found = folders->findItems(title, Qt::MatchExactly);
    // A title that is not in the tree gives the same empty result as an empty folder. When a test
    // expects no rows, the title has to be spelled exactly as the tree shows it.
    if (found.isEmpty())
        return {};
    folders->setCurrentItem(found.first());
    QList<QStringList> rows;
    QAbstractItemModel *messages = window.findChild<QTreeView *>(u"Messages"_s)->model();
    // The model hands out its rows in portions as the view scrolls. All of them are fetched first,
    // because rowCount() covers only what has been loaded so far.
    while (messages->canFetchMore({}))
        messages->fetchMore({});
    for (int i = 0; i < messages->rowCount(); ++i) {
        QStringList row;
        for (int column = 0; column < messages->columnCount(); ++column)
            row.append(messages->index(i, column).data().toString());
        rows.append(row);
    }
    return rows;
}

// Acts on the folder shown last, so call showFolder() first. The Failed and In doubt steps use it
// because their button works on the selected messages.
void selectAllMessages(app::MainWindow &window)
{
    window.findChild<QTreeView *>(u"Messages"_s)->selectAll();
}

// The folders list what delivery did: a waiting message with its next attempt and reply, sent
// with Send Now; a failed one with its reply, sent again; one in doubt, sent again only after
// the warning.
void tst_HostWindows::mainWindowShowsEveryFolderWithTheDeliveryStateOfItsMessages()
{
    {
        // Prepares the Failed and In doubt folders by hand and closes the store before the host
        // starts. The third case, a waiting message, comes from the host itself, whose delivery is
        // made to fail.
        auto store = host::local::LocalStore::open(storeRoot());
        QVERIFY(store);
        host::local::MimeMessage refused;
        refused.setSubject(u"Refused once"_s);
        refused.setFrom(u"Test Sender"_s, u"sender@example.com"_s);
        refused.setAddresses(host::local::AddressField::To, u"dan@example.com"_s);
        refused.setHeader(host::local::failureHeader, u"550 5.1.1 no such user"_s);
        // A file name as Maildir wants it in "cur": a unique part, then ":2," and no flags. The
        // server's reply travels in the failure header, from which the list later shows "refused:
        // 550 5.1.1 no such user".
        QVERIFY(host::local::maildir::store(storeRoot() + u"/Failed"_s, u"cur"_s, u"1.failed:2,"_s, refused.toBytes(),
                                            host::local::maildir::Sync::No));
        host::local::MimeMessage interrupted;
        interrupted.setSubject(u"Interrupted"_s);
        interrupted.setFrom(u"Test Sender"_s, u"sender@example.com"_s);
        interrupted.setAddresses(host::local::AddressField::To, u"carol@example.com"_s);
        QVERIFY((*store)->outbox().enqueue(interrupted));
        const QString outbox = (*store)->outbox().path();
        const QString name = filesIn(outbox + u"/new"_s, u"*"_s).value(0);
        QVERIFY(QFile::rename(outbox + u"/new/"_s + name, outbox + u"/.inflight/"_s + name));
    }
    writeFile(pickup(), "a file where the pickup folder should be");   // delivery fails until it goes
    QVERIFY(startHost());
    app::MainWindow window(*m_host);
    QPointer<app::MailWindow> mail = m_host->openNewMessage();
    mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com"_s);
    mail->findChild<QLineEdit *>(u"Subject"_s)->setText(u"Later"_s);
    actionCaptioned(mail, u"Send"_s)->trigger();
    QTRY_COMPARE(m_host->store().outbox().waiting().value(0).state.attempts, 1);

    // showFolder() is called again in each round of the wait, so every look reads the list afresh.
    // Column 1 holds the recipients, column 2 the subject and column 3 the delivery state, here
    // the next attempt together with the reply that names the pickup path.
    QTRY_COMPARE(showFolder(window, u"Outbox"_s).size(), 1);
    const QStringList waiting = showFolder(window, u"Outbox"_s).first();
    QCOMPARE(waiting[1], u"ann@example.com"_s);
    QCOMPARE(waiting[2], u"Later"_s);
    QVERIFY2(waiting[3].startsWith(u"next attempt"_s) && waiting[3].contains(pickup()), qPrintable(waiting[3]));
    QCOMPARE(showFolder(window, u"Failed"_s).value(0).value(3), u"refused: 550 5.1.1 no such user"_s);
    QCOMPARE(showFolder(window, u"In doubt"_s).value(0).value(2), u"Interrupted"_s);

    QVERIFY(QFile::remove(pickup()));
    // The button acts on the folder shown, and the checks above left "In doubt" selected. Without
    // going back to the Outbox, this click would ask about the message in doubt.
    showFolder(window, u"Outbox"_s);
    window.findChild<QPushButton *>(u"SendAgain"_s)->click();   // "Send Now"
    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 1);

    showFolder(window, u"Failed"_s);
    selectAllMessages(window);
    window.findChild<QPushButton *>(u"SendAgain"_s)->click();
    // The pickup folder keeps what was delivered, so the counts add up: "Later" makes 1, "Refused
    // once" 2 and "Interrupted" 3. Each step waits for its own number before the next message is
    // sent.
    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 2);
    QTRY_VERIFY(showFolder(window, u"Failed"_s).isEmpty());

    m_prompts.confirmAnswer = false;
    showFolder(window, u"In doubt"_s);
    selectAllMessages(window);
    window.findChild<QPushButton *>(u"SendAgain"_s)->click();
    QCOMPARE(m_prompts.confirmations, QStringList{u"Send again"_s});
    QCOMPARE(showFolder(window, u"In doubt"_s).size(), 1);   // the user said no

    m_prompts.confirmAnswer = true;
    // Selected again before the second try, because showing the folder in between may have rebuilt
    // the list and dropped the selection.
    selectAllMessages(window);
    window.findChild<QPushButton *>(u"SendAgain"_s)->click();
    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 3);
    QTRY_COMPARE(showFolder(window, u"Sent Items"_s).size(), 3);
    QVERIFY(showFolder(window, u"In doubt"_s).isEmpty());
    QCOMPARE(m_prompts.warnings, QStringList());
}

void tst_HostWindows::aLimitOfTheAccountHoldsTheNextMessageAndSaysUntilWhen()
{
    host::local::IniSettingsStore settingsStore(config());
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    // With one message allowed per hour, the first goes out and the second has to wait. The
    // setting is written before the start, since the host reads its settings then.
    settings.throttle.perHour = 1;
    QVERIFY(settings.write(settingsStore));
    QVERIFY(startHost());
    QList<QDateTime> holds;
    m_host->application().Throttled.subscribe([&holds](const QDateTime &until) { holds.append(until); });
    for (const QString &subject : {u"first"_s, u"second"_s}) {
        app::MailWindow *mail = m_host->openNewMessage();
        mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com"_s);
        mail->findChild<QLineEdit *>(u"Subject"_s)->setText(subject);
        actionCaptioned(mail, u"Send"_s)->trigger();
    }

    QTRY_VERIFY(!holds.isEmpty());
    // The hold should last about an hour, 3600 seconds, counted from the first message. Asking for
    // more than 3500 leaves 100 seconds for the time the test itself has taken.
    QVERIFY(holds.first() > QDateTime::currentDateTimeUtc().addSecs(3500));
    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 1);   // the first may still be being written
    QCOMPARE(m_host->waitingCount(), 1);
    app::MailWindow *other = m_host->openNewMessage();
    QTRY_VERIFY(other->findChild<QLabel *>(u"DeliveryStatus"_s)
                    ->text()
                    .startsWith(u"Sending paused by the account's limits"_s));
}

// A refused login files nothing as failed: the user is told once, and when the password
// question is cancelled, sending waits instead of asking again and again.
void tst_HostWindows::aRefusedLoginIsToldOnceAndSendingWaitsForThePassword()
{
    SmtpServer server;
    QVERIFY(server.start({.authUser = u"mailer"_s, .authPassword = u"secret"_s}));
    // Changed before the start, so that the host begins with the server's address and the user
    // name "mailer". The password "secret" is known only to the server.
    host::local::IniSettingsStore settingsStore(config());
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    settings.transport = server.url();
    settings.smtpUser = u"mailer"_s;
    QVERIFY(settings.write(settingsStore));
    QVERIFY(startHost());   // no keyring here and the password question is cancelled
    app::MailWindow *mail = m_host->openNewMessage();
    mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com"_s);
    mail->findChild<QLineEdit *>(u"Subject"_s)->setText(u"Login"_s);
    actionCaptioned(mail, u"Send"_s)->trigger();

    QTRY_COMPARE(m_prompts.warnings.size(), 1);
    QVERIFY2(m_prompts.warnings.front().contains(u"refused the login: 535"_s), qPrintable(m_prompts.warnings.front()));
    // Gives a second attempt or a repeated warning time to appear. The count must still be 1
    // afterwards, which is what "told once" means here.
    QTest::qWait(300);
    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY(m_host->delivery().paused());
    QCOMPARE(m_host->waitingCount(), 1);
    // A refused login says nothing about the message itself, so it must stay in the Outbox,
    // counted above, and not be filed as failed.
    QVERIFY(host::local::maildir::messageFiles(storeRoot() + u"/Failed"_s).isEmpty());
    QVERIFY(m_host->deliveryStatusText().startsWith(u"Sending paused: no password"_s));
}

// A server whose certificate cannot be verified pauses sending with the box that shows its
// fingerprint; pressing "Trust This Certificate" stores that fingerprint as the pin and the
// waiting message goes out.
void tst_HostWindows::trustingTheCertificatePinsItAndDeliveryResumes()
{
    TestCertificate certificate;   // self-signed, and not named in the settings
    QVERIFY(certificate.create());
    SmtpServer server;
    QVERIFY(server.start({.certFile = certificate.certFile(), .keyFile = certificate.keyFile(), .implicitTls = true}));
    host::local::IniSettingsStore settingsStore(config());
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    settings.transport = server.url();
    QVERIFY(settings.write(settingsStore));
    const QList<QSslCertificate> served = QSslCertificate::fromPath(certificate.certFile());
    QCOMPARE(served.size(), 1);
    // Worked out from the certificate file on its own and written as the box writes it: the
    // SHA-256 digest as capital hex pairs with colons. The same text is later compared with the
    // pin in the settings.
    const QString fingerprint = QString::fromLatin1(
        served.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    // The recorder shows an actual message box this time, since the test is about the text the
    // user reads and the button that is pressed.
    m_prompts.realConfirmBox = true;
    QString shown;
    // Set up before the start, because the box can open at any later moment while events are being
    // processed. The callback runs before the click, when the box is still the active modal window
    // and its text can be read.
    pressInNextModal(u"ConfirmBox"_s, u"Confirm"_s,
                     [&shown] { shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())->text(); });
    QVERIFY(startHost());

    app::MailWindow *mail = m_host->openNewMessage();
    mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com"_s);
    mail->findChild<QLineEdit *>(u"Subject"_s)->setText(u"Pinned"_s);
    actionCaptioned(mail, u"Send"_s)->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20'000);
    QVERIFY2(shown.contains(fingerprint), qPrintable(shown));
    QCOMPARE(m_prompts.confirmations, QStringList{u"Send/Receive"_s});
    QTRY_COMPARE_WITH_TIMEOUT(server.messages().size(), 1, 20'000);
    QVERIFY(server.messages().first().data.contains("Subject: Pinned"));
    // Read back from the file and not from the running host, which shows that the pin will also
    // hold at the next start.
    QCOMPARE(app::HostSettings::read(settingsStore).pinnedCertificate, fingerprint);
    QTRY_COMPARE(m_host->waitingCount(), 0);
    QVERIFY(!m_host->delivery().paused());
    QCOMPARE(m_prompts.warnings, QStringList());
}

// Without a sender address of the user's, each start asks for one (a cancel keeps the login
// name at localhost); once given, it is the sender and the question does not come again.
// Without a sender address of the user's, each start asks for one and takes the server chosen
// with it (a cancel keeps the login name at localhost); once given, it is the sender and the
// question does not come again.
void tst_HostWindows::theFirstStartAsksWhoSendsUntilTheUserSays()
{
    host::local::IniSettingsStore settingsStore(config());
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    // Takes back the address that init() stored, which makes this a host whose user has not yet
    // said who sends. The name stays, and is offered as the suggestion.
    settings.identityAddress.clear();
    QVERIFY(settings.write(settingsStore));

    QVERIFY(startHost());
    QCOMPARE(m_prompts.senderQuestions, QStringList{u"Test Sender"_s});   // the name stands as suggested
    QVERIFY(m_host->application().SendingAccount().address.endsWith(u"@localhost"_s));
    // The server proposed for the address, as the user changed it, is the account's.
    host::signin::ServerProposal server;
    server.host = u"smtp.example.org"_s;
    server.port = 465;
    server.security = host::signin::ServerProposal::Security::Tls;
    m_prompts.senderAnswer = app::Prompts::Sender{u"Ada Lovelace"_s, u"ada@example.org"_s, server};
    QVERIFY(restartHost());
    QCOMPARE(m_prompts.senderQuestions.size(), 2);
    QCOMPARE(m_host->application().SendingAccount().address, u"ada@example.org"_s);
    QCOMPARE(m_host->application().SendingAccount().name, u"Ada Lovelace"_s);
    QCOMPARE(app::HostSettings::read(settingsStore).transport, u"smtps://smtp.example.org:465"_s);
    QCOMPARE(app::HostSettings::read(settingsStore).smtpUser, u"ada@example.org"_s);
    QVERIFY(app::HostSettings::read(settingsStore).signIn.isEmpty());
    QVERIFY(restartHost());
    // Still 2 after a third start: the answer was stored, so the question did not come again.
    QCOMPARE(m_prompts.senderQuestions.size(), 2);
    QVERIFY(app::HostSettings::read(settingsStore).identityChosen);

    // Blanks around an address are allowed, inside it they are not. Refused are a domain without a
    // dot, as in "ada@localhost", nothing before the "@", two "@" signs, and a domain that ends in
    // a dot.
    for (const auto &[address, plausible] :
         std::initializer_list<std::pair<QString, bool>>{{u"ada@example.org"_s, true},
                                                         {u" ada@mail.example.org "_s, true},
                                                         {u"ada@localhost"_s, false},
                                                         {u"ada example@org.com"_s, false},
                                                         {u"@example.org"_s, false},
                                                         {u"ada@@example.org"_s, false},
                                                         {u"ada@example."_s, false}})
        QVERIFY2(app::plausibleAddress(address) == plausible, qPrintable(address));
}

// Sent from the host or mass-mailed by the add-in, a message opened from Drafts leaves it; a
// message file kept elsewhere stays where it is.
void tst_HostWindows::aSentDraftLeavesDrafts()
{
    QVERIFY(startHost());
    // Makes a draft as a user would and returns where it was saved. The path is read before
    // close(), because the window may be gone afterwards.
    const auto saveDraft = [this](const QString &subject) {
        QPointer<app::MailWindow> mail = m_host->openNewMessage();
        mail->findChild<QLineEdit *>(u"To"_s)->setText(u"ann@example.com"_s);
        mail->findChild<QLineEdit *>(u"Subject"_s)->setText(subject);
        mail->saveDraft();
        const QString path = mail->filePath();
        mail->close();
        return path;
    };
    const QString hostSent = saveDraft(u"Sent by the host"_s);
    const QString massMailed = saveDraft(u"Mass-mailed"_s);
    QCOMPARE(host::local::maildir::messageFiles(m_host->draftsFolder()).size(), 2);

    QPointer<app::MailWindow> mail = qobject_cast<app::MailWindow *>(m_host->openFile(hostSent));
    actionCaptioned(mail, u"Send"_s)->trigger();
    QTRY_VERIFY(mail.isNull());
    QVERIFY(!QFile::exists(hostSent));
    QTRY_COMPARE(filesIn(pickup(), u"*.eml"_s).size(), 1);

    // What the add-in does once copies of the message went.
    mail = qobject_cast<app::MailWindow *>(m_host->openFile(massMailed));
    // The same call has two outcomes in this test. For a message opened from Drafts it removes the
    // file and closes the window. For "offer.eml", kept elsewhere, it only closes the window,
    // because that file is the user's own.
    std::dynamic_pointer_cast<host::MailItem>(mail->currentItem())->Delete();
    QTRY_VERIFY(mail.isNull());
    QVERIFY(!QFile::exists(massMailed));
    QCOMPARE(m_prompts.saveQuestions, 0);

    const QString elsewhere = m_folder->filePath(u"offer.eml"_s);
    writeFile(elsewhere, "To: ann@example.com\r\nSubject: Offer\r\n\r\nText\r\n");
    mail = qobject_cast<app::MailWindow *>(m_host->openFile(elsewhere));
    std::dynamic_pointer_cast<host::MailItem>(mail->currentItem())->Delete();
    QTRY_VERIFY(mail.isNull());
    QVERIFY(QFile::exists(elsewhere));
    QCOMPARE(m_prompts.warnings, QStringList());
}

namespace {

void fillContact(app::ContactWindow *window, const QMap<QString, QString> &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        auto *edit = window->findChild<QLineEdit *>(it.key());
        QVERIFY2(edit, qPrintable(it.key()));
        // The old text is selected so that typing replaces it. Otherwise a second address would be
        // joined to the first when an existing contact is edited.
        edit->selectAll();
        QTest::keyClicks(edit, it.value());   // typed, as the user does: the window knows it changed
    }
}

// The rows of the address book's list, once the folder's read is done.
QStringList contactRows(app::ContactsWindow *contacts)
{
    // A read that does not end within ten seconds gives a row of its own instead of an empty list.
    // A test that expects an empty folder then fails, and does not pass merely because nothing had
    // arrived yet.
    if (!QTest::qWaitFor([contacts] { return !contacts->loading(); }, 10000))
        return {u"<still reading>"_s};
    QStringList rows;
    const QAbstractItemModel *list = contacts->findChild<QTreeView *>(u"ContactList"_s)->model();
    for (int i = 0; i < list->rowCount(); ++i) {
        QStringList row;
        for (int column = 0; column < list->columnCount(); ++column)
            row += list->index(i, column).data().toString();
        rows += row.join(u'|');
    }
    return rows;
}

// Call contactRows() first, since it waits for the read. On a list that is still empty there is no
// first row, and nothing would be selected.
void selectFirstContact(app::ContactsWindow *contacts)
{
    auto *list = contacts->findChild<QTreeView *>(u"ContactList"_s);
    list->setCurrentIndex(list->model()->index(0, 0));
}

}   // namespace

// From the address book: a new contact is a vCard file of its own; opened again, edited and saved,
// the file has the new values and keeps the lines the window does not show; deleted, it is gone.
void tst_HostWindows::aContactIsCreatedEditedAndDeletedThroughItsVCardFile()
{
    QVERIFY(startHost());
    QVERIFY(QDir().mkpath(storeRoot() + u"/Contacts/Customers"_s));
    app::ContactsWindow *contacts = m_host->showContacts();
    QVERIFY(QTest::qWaitForWindowExposed(contacts));
    contacts->showFolder(u"Customers"_s);
    QVERIFY(contactRows(contacts).isEmpty());

    contacts->findChild<QPushButton *>(u"NewContact"_s)->click();
    auto *created = qobject_cast<app::ContactWindow *>(m_host->windows().back().data());
    QVERIFY(created);
    // The company name contains a semicolon on purpose. It separates the parts of an organization
    // in a vCard, so the name comes back whole only if it is escaped when written and unescaped
    // when read.
    fillContact(created,
                {{u"FirstName"_s, u"Ann"_s},
                 {u"LastName"_s, u"Lee"_s},
                 {u"Email"_s, u"ann@example.org"_s},
                 {u"Company"_s, u"Acme; Inc."_s}});
    QVERIFY(created->isWindowModified());
    created->findChild<QAction *>(u"actionSaveContact"_s)->trigger();
    QVERIFY(!created->isWindowModified());
    const QString file = created->place().filePath;
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(storeRoot() + u"/Contacts/Customers"_s).absoluteFilePath());
    QCOMPARE(contactRows(contacts), QStringList{u"Ann Lee|ann@example.org|Acme; Inc.|"_s});
    created->close();

    // A line the window does not show, added by another program, survives the edit.
    QFile card(file);
    QVERIFY(card.open(QIODevice::ReadOnly));
    QByteArray text = card.readAll();
    card.close();
    // Puts the extra line just before the end of the card, where it is still part of it. The edit
    // that follows must change only the fields the window knows and write this line back
    // unchanged.
    text.replace("END:VCARD", "TEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD");
    writeFile(file, text);

    QCOMPARE(contactRows(contacts).size(), 1);
    selectFirstContact(contacts);
    contacts->findChild<QPushButton *>(u"OpenContact"_s)->click();
    auto *edited = qobject_cast<app::ContactWindow *>(m_host->windows().back().data());
    QVERIFY(edited);
    QCOMPARE(edited->findChild<QLineEdit *>(u"Email"_s)->text(), u"ann@example.org"_s);
    fillContact(edited, {{u"Email"_s, u"ann.lee@example.org"_s}, {u"JobTitle"_s, u"Buyer"_s}});
    // Set before close(), because the question is asked while the window is closing and the
    // recorder answers with whatever it holds then.
    m_prompts.saveAnswer = app::Prompts::SaveAnswer::Save;
    QPointer<app::ContactWindow> closing = edited;
    closing->close();   // closing asks, and the answer saves
    QCOMPARE(m_prompts.saveQuestions, 1);
    QTRY_VERIFY(closing.isNull());

    QVERIFY(card.open(QIODevice::ReadOnly));
    text = card.readAll();
    card.close();
    const auto cards = host::local::readVCards(text);
    QCOMPARE(cards.size(), size_t(1));
    QCOMPARE(cards.front()->email, u"ann.lee@example.org"_s);
    QCOMPARE(cards.front()->title, u"Buyer"_s);
    QCOMPARE(cards.front()->organization, u"Acme; Inc."_s);
    QVERIFY2(text.contains("TEL;TYPE=CELL:+1 555 0100"), text.constData());
    QCOMPARE(contactRows(contacts), QStringList{u"Ann Lee|ann.lee@example.org|Acme; Inc.|Buyer"_s});

    selectFirstContact(contacts);
    // The first click is answered with no and must leave the file in place, the second with yes.
    // Both questions are recorded, so deleting asks every time.
    m_prompts.confirmAnswer = false;
    contacts->findChild<QPushButton *>(u"DeleteContact"_s)->click();
    QVERIFY(QFile::exists(file));
    m_prompts.confirmAnswer = true;
    contacts->findChild<QPushButton *>(u"DeleteContact"_s)->click();
    QCOMPARE(m_prompts.confirmations, (QStringList{u"Delete contacts"_s, u"Delete contacts"_s}));
    QVERIFY(!QFile::exists(file));
    QVERIFY(contactRows(contacts).isEmpty());
    QCOMPARE(m_prompts.warnings, QStringList());
}

// A folder of thousands of cards is read off the window thread: showing it returns at once
// with the list still to come, and the list fills when the read is done. A quick look at another folder is not overwritten by the slower read before it.
void tst_HostWindows::aBigFolderIsReadWhileTheWindowGoesOn()
{
    constexpr int cards = 20000;
    QByteArray many;
    for (int i = 0; i < cards; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(i) + "\r\nEMAIL:p"
            + QByteArray::number(i) + "@example.org\r\nORG:Big Company\r\nEND:VCARD\r\n";
    writeFile(storeRoot() + u"/Contacts/Big/all.vcf"_s, many);
    QVERIFY(startHost());
    QVERIFY(QDir().mkpath(storeRoot() + u"/Contacts/Small"_s));
    host::local::VCard ann;
    ann.formattedName = u"Ann Lee"_s;
    ann.email = u"ann@example.org"_s;
    QVERIFY(host::local::addContact(storeRoot() + u"/Contacts/Small"_s, ann));
    app::ContactsWindow *contacts = m_host->showContacts();
    QVERIFY(QTest::qWaitForWindowExposed(contacts));
    // The folder shown first has no cards of its own. The thousands of cards in its subfolder
    // "Big" are not listed here.
    QVERIFY(contactRows(contacts).isEmpty());

    contacts->showFolder(u"Big"_s);
    // Checked straight after showFolder(), before the test processes any events. If the cards were
    // read within the call, loading would already be over and the rows present.
    QVERIFY(contacts->loading());   // the read goes on elsewhere: no row is there yet
    QCOMPARE(contacts->findChild<QTreeView *>(u"ContactList"_s)->model()->rowCount(), 0);
    const QStringList rows = contactRows(contacts);
    // The count shows that no card was lost, and the first and last rows that the order of the
    // file was kept.
    QCOMPARE(rows.size(), cards);
    QCOMPARE(rows.front(), u"Person 0|p0@example.org|Big Company|"_s);
    QCOMPARE(rows.back(), u"Person 19999|p19999@example.org|Big Company|"_s);

    // Switches three times without waiting, so reads of the big folder may still be running when
    // the small one is chosen last. A late result from "Big" must be dropped, or it would replace
    // the single row expected here.
    contacts->showFolder(u"Small"_s);
    contacts->showFolder(u"Big"_s);
    contacts->showFolder(u"Small"_s);   // the last folder chosen is the one shown
    QCOMPARE(contactRows(contacts), QStringList{u"Ann Lee|ann@example.org||"_s});
    QCOMPARE(m_prompts.warnings, QStringList());
}

// A card opened from a file (a double-click in the file manager) joins a chosen contact folder;
// the file it came from is not touched.
void tst_HostWindows::anOpenedCardIsSavedIntoAContactFolder()
{
    const QString downloaded = m_folder->filePath(u"ann.vcf"_s);
    const QByteArray original = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                                "EMAIL:ann@example.org\r\nEND:VCARD\r\n";
    writeFile(downloaded, original);
    QVERIFY(startHost());
    QVERIFY(QDir().mkpath(storeRoot() + u"/Contacts/Friends"_s));
    auto *window = qobject_cast<app::ContactWindow *>(m_host->openFile(downloaded));
    QVERIFY(window);

    // No answer has been preset, so the recorder cancels the choice of folder. A card opened from
    // outside has no contact folder yet, which is why a plain save has to ask for one.
    window->findChild<QAction *>(u"actionSaveContact"_s)->trigger();   // cancelled: nothing written
    QCOMPARE(m_prompts.choices, QStringList{u"Save to Contacts"_s});
    QCOMPARE(m_prompts.offered, (QStringList{u"Contacts"_s, u"Contacts/Friends"_s}));
    QVERIFY(host::local::listContacts(storeRoot() + u"/Contacts/Friends"_s).isEmpty());

    m_prompts.choiceAnswer = u"Contacts/Friends"_s;
    window->findChild<QAction *>(u"actionSaveToContacts"_s)->trigger();
    const auto saved = host::local::listContacts(storeRoot() + u"/Contacts/Friends"_s);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.front().card.email, u"ann@example.org"_s);
    QCOMPARE(saved.front().card.formattedName, u"Ann Lee"_s);
    // The UID is kept on the way into the folder, so the copy can still be recognised as the same
    // contact.
    QCOMPARE(saved.front().card.uid, u"ann-1"_s);
    // From now on the window belongs to the copy in the contact folder and no longer to the file
    // it was opened from.
    QCOMPARE(window->place().filePath, saved.front().filePath);
    QFile file(downloaded);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
    QCOMPARE(m_prompts.warnings, QStringList());
}

void tst_HostWindows::vCardAndCsvFilesAreImportedIntoTheFolderShown()
{
    const QString cards = m_folder->filePath(u"export.vcf"_s);
    writeFile(cards,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Roe\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n");
    const QString table = m_folder->filePath(u"customers.csv"_s);
    // Semicolons separate the columns, and the first row names them. The row of Cy Doe is
    // complete, while the last one has nothing in the address column and must be left out of the
    // import.
    writeFile(table,
              "First Name;Last Name;E-mail Address;Company\r\nCy;Doe;cy@example.org;Globex\r\n"
              "No;Address;;Initech\r\n");
    QVERIFY(startHost());
    QVERIFY(QDir().mkpath(storeRoot() + u"/Contacts/Imported"_s));
    app::ContactsWindow *contacts = m_host->showContacts();
    contacts->showFolder(u"Imported"_s);

    // The button asks for a file through the prompts, which answer with this path. The table
    // further down goes to importFile() directly, without the question.
    m_prompts.fileToOpen = cards;
    contacts->findChild<QPushButton *>(u"ImportContacts"_s)->click();
    QTRY_VERIFY(!contacts->importing());
    QCOMPARE(m_prompts.warnings, QStringList());
    QCOMPARE(contactRows(contacts).size(), 2);
    contacts->importFile(table);
    QTRY_VERIFY(!contacts->importing());
    // Two cards from the first file and one from the table, added to what the folder already held.
    // Rows are counted with the heading as row 1, so the one without an address is reported as row
    // 3.
    QCOMPARE(contactRows(contacts).size(), 3);
    QVERIFY(contactRows(contacts).contains(u"Cy Doe|cy@example.org|Globex|"_s));
    QCOMPARE(m_prompts.warnings.size(), 1);   // the row without an address is named
    QVERIFY2(m_prompts.warnings.front().contains(u"1 contact imported into Imported"_s)
                 && m_prompts.warnings.front().contains(u"row 3: no e-mail address"_s),
             qPrintable(m_prompts.warnings.front()));
    QCOMPARE(host::local::listContacts(storeRoot() + u"/Contacts/Imported"_s).size(), 3);
    // The import goes into the folder shown and must leave nothing in the folder above it.
    QVERIFY(host::local::listContacts(storeRoot() + u"/Contacts"_s).isEmpty());
}

// The lists' columns fit what they show; a width the user sets stands, also after a restart.
void tst_HostWindows::columnsFitTheirContentUntilTheUserSetsThem()
{
    const QString longAddress = u"a.very.long.address.of.someone@department.example.org"_s;
    QVERIFY(startHost());
    host::local::VCard ann;
    ann.formattedName = u"Ann Lee"_s;
    ann.email = longAddress;
    QVERIFY(host::local::addContact(storeRoot() + u"/Contacts"_s, ann));
    // Made here and not through showContacts(), so that the test decides when the window ends. It
    // has to be gone before the host it was given is restarted.
    auto contacts = std::make_unique<app::ContactsWindow>(*m_host);
    auto *list = contacts->findChild<QTreeView *>(u"ContactList"_s);
    QCOMPARE(contactRows(contacts.get()).size(), 1);
    // The width of the text alone in the list's own font. The column may be wider, for its
    // margins, but not beyond maxFittedWidth, which keeps one long value from taking over the
    // list.
    const int addressWidth = list->fontMetrics().horizontalAdvance(longAddress);
    QVERIFY2(list->header()->sectionSize(1) >= addressWidth,
             qPrintable(u"%1 < %2"_s.arg(list->header()->sectionSize(1)).arg(addressWidth)));
    QVERIFY(list->header()->sectionSize(1) <= app::ColumnWidths::maxFittedWidth);

    // Much narrower than the address, so a column that was fitted again after the restart could
    // not have this width by chance.
    list->header()->resizeSection(1, 77);   // as a drag of the column's edge does
    contacts.reset();
    QVERIFY(restartHost());
    contacts = std::make_unique<app::ContactsWindow>(*m_host);
    list = contacts->findChild<QTreeView *>(u"ContactList"_s);
    QCOMPARE(contactRows(contacts.get()).size(), 1);
    QCOMPARE(list->header()->sectionSize(1), 77);

    // The main window's message list the same way.
    QPointer<app::MailWindow> mail = m_host->openNewMessage();
    mail->findChild<QLineEdit *>(u"To"_s)->setText(longAddress);
    mail->saveDraft();
    mail->close();
    app::MainWindow window(*m_host);   // lists the draft as it opens
    auto *messages = window.findChild<QTreeView *>(u"Messages"_s);
    showFolder(window, u"Drafts"_s);
    QTRY_COMPARE(messages->model()->rowCount(), 1);
    // No width was ever set by hand in this list, so its column must have been fitted to the
    // address, even though the contact list keeps its 77.
    QVERIFY(messages->header()->sectionSize(1) >= messages->fontMetrics().horizontalAdvance(longAddress));
}

// Supplies main() with a QApplication, which the widgets need. The include below it is required
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_HostWindows)
#include "tst_HostWindows.moc"
