// corvane's start as the desktop runs it: the arguments of the desktop entry (files, file:
// URLs, mailto: links) open their windows, and the add-in beside the program is registered
// for a user at the first start. Runs offscreen with the real add-in of this build.

#include "AddIns.h"
#include "Host.h"
#include "HostSettings.h"
#include "InstanceChannel.h"
#include "ItemWindow.h"
#include "Launch.h"
#include "LaunchArgument.h"
#include "MailWindow.h"
#include "RecordingPrompts.h"
#include "X11Activation.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>

using namespace Qt::StringLiterals;

namespace {

// Drives corvane's start-up code against a throwaway folder. init() makes the folder, points the
// XDG variables into it and writes settings whose store and transport lie there too, so that has
// to happen before startHost() creates the host. The tests then pass arguments to
// app::openArguments and look at the host's windows, or call app::registerOwnAddIn and read the
// registry back, with warnings collected in m_prompts. Where a later start is needed, it runs as a
// child process or on a second thread, while this thread's event loop answers it.
const QString addInProgId = u"CorvaneMassMailer.Connect"_s;
// Set by the build. The corvane binary is started from here, and the add-in library is looked for
// in the same folder.
const QString programFolder = QString::fromUtf8(MM_PROGRAM_DIR);

// Looks for a single-line field first and then for a multi-line one, so callers can name header
// fields and the body alike without knowing the widget type.
QString fieldText(QWidget *window, const QString &name)
{
    if (auto *line = window->findChild<QLineEdit *>(name))
        return line->text();
    if (auto *text = window->findChild<QTextEdit *>(name))
        return text->toPlainText();
    // A missing widget gives a text of its own instead of an empty string; otherwise a test that
    // expects an empty To field would pass without the field being there.
    return u"<no field %1>"_s.arg(name);
}

}   // namespace

class tst_Launch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mailtoLinkOpensAFilledMessage();
    void mailtoBccIsLeftOutAndTheUserIsTold();
    void filesAndFileUrlsOpenTheirWindows();
    void unknownUrlIsReportedAndTheRestOpens();
    void noArgumentOpensANewMessage();
    void aSecondStartHandsItsArgumentsToTheRunningOne();
    void aLinkClickedWhileTheFirstStartAsksIsOpenedOnceItIsReady();
    void theLaunchersTokensReachTheRunningProgram();
    void theTokenIsLentToTheNextActivationOnWaylandOnly();
    void theStartupIdGivesTheTimeOfTheUsersAction();
    void onX11TheWindowComesForwardWithTheTimeOfTheUsersAction();
    void aSocketLeftByACrashedProgramDoesNotBlockTheStart();
    void rebuildIndexReadsTheFilesOfAStoreNoProgramHasOpen();

    void firstStartRegistersTheAddInBesideTheProgram();
    void ownEntryOfTheUserIsKept_data();
    void ownEntryOfTheUserIsKept();
    void entryWhoseLibraryIsGoneIsRewritten();
    void programFolderWithoutAddInRegistersNothing();

private:
    bool startHost();
    void writeEntry(const QString &path, int loadBehavior);
    QString config() const { return m_folder->filePath(u"config"_s); }
    QString storeRoot() const { return m_folder->filePath(u"store"_s); }
    // Runs corvane as the desktop starts it, with the test's settings and runtime folder; its exit
    // code, once it ended by itself.
    void startCorvane(QProcess &corvane, const QStringList &arguments, const QMap<QString, QString> &environment);
    int runCorvane(const QStringList &arguments, const QMap<QString, QString> &environment = {});
    QString entriesFile() const { return app::AddInRegistry(config()).filePath(); }

    // Declared before m_host because members are destroyed in reverse order: the host has to go
    // while its folder still exists.
    std::unique_ptr<QTemporaryDir> m_folder;
    RecordingPrompts m_prompts;
    // Empty until startHost(); tests that look at the registration alone leave it so.
    std::unique_ptr<app::Host> m_host;
};

void tst_Launch::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Changes this process's own environment, which runCorvane() copies for its child, so both see
    // the same folders.
    qputenv("XDG_STATE_HOME", m_folder->filePath(u"state"_s).toUtf8());
    // Where a running corvane listens for later starts: a folder only the user may enter.
    const QString runtime = m_folder->filePath(u"run"_s);
    QVERIFY(QDir().mkpath(runtime));
    // mkpath() leaves the access rights to the umask, which often lets others in; they are
    // narrowed to the owner before anything listens here.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // One test object serves the whole run, so warnings of the test before would otherwise be
    // counted in this one.
    m_prompts = RecordingPrompts();
    host::local::IniSettingsStore settingsStore(config());
    // Reads first and changes two values, so the other settings stay as read() gives them for a
    // new configuration.
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    settings.storeRoot = m_folder->filePath(u"store"_s);
    settings.transport = u"pickup:"_s + m_folder->filePath(u"pickup"_s);
    QVERIFY(settings.write(settingsStore));
}

void tst_Launch::cleanup()
{
    // The host goes before the folder: its store lies inside, and QTemporaryDir deletes the folder
    // when it is destroyed.
    m_host.reset();
    m_folder.reset();
}

bool tst_Launch::startHost()
{
    m_host = std::make_unique<app::Host>(config(), m_prompts);
    return m_host->start();
}

// Writes through QSettings rather than the registry class, as an entry that was there before the
// program ran. QSettings saves at the latest when it is destroyed, so the file is complete once
// this returns.
void tst_Launch::writeEntry(const QString &path, int loadBehavior)
{
    QDir().mkpath(QFileInfo(entriesFile()).absolutePath());
    QSettings settings(entriesFile(), QSettings::IniFormat);
    // Has to be the id the program registers its own add-in under: the tests expect one entry
    // afterwards, and another id would leave two.
    settings.beginGroup(addInProgId);
    settings.setValue(u"FriendlyName"_s, u"Corvane Mass Mailer"_s);
    settings.setValue(u"LoadBehavior"_s, loadBehavior);
    settings.setValue(u"Path"_s, path);
}

void tst_Launch::mailtoLinkOpensAFilledMessage()
{
    QVERIFY(startHost());
    // Covers decoding and splitting in one link: the comma between the addresses shows as "; " in
    // the To field, %20 becomes a space, %2C a comma inside the body, and the pair %0D%0A a single
    // new line.
    app::openArguments(*m_host,
                       {u"mailto:ann@example.org,bob@example.org?cc=cy@example.org&subject=Spring%20news"
                        "&body=Dear%20Ann%2C%0D%0Asee%20you."_s});
    QCOMPARE(m_host->windows().size(), 1);
    app::ItemWindow *window = m_host->windows().front();
    QVERIFY(qobject_cast<app::MailWindow *>(window));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(fieldText(window, u"To"_s), u"ann@example.org; bob@example.org"_s);
    QCOMPARE(fieldText(window, u"Cc"_s), u"cy@example.org"_s);
    QCOMPARE(fieldText(window, u"Subject"_s), u"Spring news"_s);
    QCOMPARE(fieldText(window, u"Body"_s), u"Dear Ann,\nsee you."_s);
    QCOMPARE(m_prompts.warnings, QStringList());
}

void tst_Launch::mailtoBccIsLeftOutAndTheUserIsTold()
{
    QVERIFY(startHost());
    app::openArguments(*m_host, {u"mailto:ann@example.org?bcc=eve@example.org"_s});
    QCOMPARE(m_host->windows().size(), 1);
    // Read from the message item and not from a field, so a Bcc that was set but not shown in the
    // window would be found too.
    const auto item = m_host->windows().front()->currentItem();
    QCOMPARE(std::dynamic_pointer_cast<host::MailItem>(item)->BCC(), QString());
    QCOMPARE(m_prompts.warnings.size(), 1);
    // The warning has to name the address that was dropped, so the user can add it by hand.
    QVERIFY2(m_prompts.warnings.front().contains(u"eve@example.org"_s), qPrintable(m_prompts.warnings.front()));
}

void tst_Launch::filesAndFileUrlsOpenTheirWindows()
{
    const QString message = m_folder->filePath(u"Spring news.eml"_s);
    QFile messageFile(message);
    QVERIFY(messageFile.open(QIODevice::WriteOnly));
    messageFile.write("To: ann@example.org\r\nSubject: From a file\r\n\r\nBody\r\n");
    // Closing writes out the buffered bytes; the message has to be complete on disk before the
    // host opens it.
    messageFile.close();
    const QString card = m_folder->filePath(u"ann.vcf"_s);
    QFile cardFile(card);
    QVERIFY(cardFile.open(QIODevice::WriteOnly));
    cardFile.write(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Ann\r\nFN:Ann Smith\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    cardFile.close();

    QVERIFY(startHost());
    // One call with both forms the desktop may pass, a file: URL and a plain path. The windows
    // come in the order of the arguments, which the checks by index below rely on.
    app::openArguments(*m_host, {QUrl::fromLocalFile(message).toString(), card});
    QCOMPARE(m_prompts.warnings, QStringList());
    QCOMPARE(m_host->windows().size(), 2);
    auto *mail = qobject_cast<app::MailWindow *>(m_host->windows().at(0));
    QVERIFY(mail);
    QCOMPARE(mail->filePath(), message);
    QCOMPARE(fieldText(mail, u"Subject"_s), u"From a file"_s);
    // The card has to open in a window of another kind than a message.
    QVERIFY(!qobject_cast<app::MailWindow *>(m_host->windows().at(1)));
}

void tst_Launch::unknownUrlIsReportedAndTheRestOpens()
{
    QVERIFY(startHost());
    // The refused argument stands first on purpose: it costs one warning but must not keep the
    // link after it from opening.
    app::openArguments(*m_host, {u"https://example.org/news.eml"_s, u"mailto:ann@example.org"_s});
    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY(m_prompts.warnings.front().contains(u"https://example.org/news.eml"_s));
    QCOMPARE(m_host->windows().size(), 1);
    QCOMPARE(fieldText(m_host->windows().front(), u"To"_s), u"ann@example.org"_s);
}

// An empty list means a blank message here, when the program itself starts. Sent by a later start
// to a running program, an empty list only brings the main window forward, as
// aSecondStartHandsItsArgumentsToTheRunningOne() checks.
void tst_Launch::noArgumentOpensANewMessage()
{
    QVERIFY(startHost());
    app::openArguments(*m_host, {});
    QCOMPARE(m_host->windows().size(), 1);
    QCOMPARE(fieldText(m_host->windows().front(), u"To"_s), QString());
}

void tst_Launch::startCorvane(QProcess &corvane, const QStringList &arguments,
                              const QMap<QString, QString> &environment)
{
    QProcessEnvironment started = QProcessEnvironment::systemEnvironment();
    started.insert(u"XDG_CONFIG_HOME"_s, config());
    started.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    started.remove(u"XDG_ACTIVATION_TOKEN"_s);
    started.remove(u"DESKTOP_STARTUP_ID"_s);
    for (auto it = environment.begin(); it != environment.end(); ++it)
        started.insert(it.key(), it.value());
    corvane.setProcessEnvironment(started);
    corvane.setWorkingDirectory(m_folder->path());
    corvane.setProcessChannelMode(QProcess::ForwardedChannels);
    corvane.start(QDir(programFolder).filePath(u"corvane"_s), arguments);
}

int tst_Launch::runCorvane(const QStringList &arguments, const QMap<QString, QString> &environment)
{
    QProcess corvane;
    startCorvane(corvane, arguments, environment);
    if (!corvane.waitForStarted())
        return -1;
    // The running host answers from this thread's event loop: wait without blocking it.
    if (!QTest::qWaitFor([&corvane] { return corvane.state() == QProcess::NotRunning; }, 30000)) {
        corvane.kill();
        corvane.waitForFinished();
        return -2;
    }
    return corvane.exitStatus() == QProcess::NormalExit ? corvane.exitCode() : -3;
}

// A mailto: link and a file opened while corvane runs: the later corvane hands them to the
// running one, which opens them, and ends with 0. A start without arguments opens nothing new.
void tst_Launch::aSecondStartHandsItsArgumentsToTheRunningOne()
{
    QVERIFY(QDir().mkpath(m_folder->filePath(u"mail"_s)));
    const QString message = m_folder->filePath(u"mail/news.eml"_s);
    QFile messageFile(message);
    QVERIFY(messageFile.open(QIODevice::WriteOnly));
    messageFile.write("To: bob@example.org\r\nSubject: From a file\r\n\r\nBody\r\n");
    messageFile.close();
    QVERIFY(startHost());
    QWidget mainWindow;   // stands for the main window a start without arguments brings forward
    QSignalSpy received(&m_host->laterStarts(), &app::InstanceChannel::started);
    app::acceptLaterStarts(*m_host, &mainWindow);

    // The file is named relative to the folder the later start was made in.
    QCOMPARE(runCorvane({u"mailto:ann@example.org?subject=Hello%20Ann"_s, u"mail/news.eml"_s}), 0);
    QTRY_COMPARE(m_host->windows().size(), 2);
    QCOMPARE(received.front().front().value<app::LaterStart>().arguments,
             (QStringList{u"mailto:ann@example.org?subject=Hello%20Ann"_s, message}));
    QCOMPARE(fieldText(m_host->windows().at(0), u"To"_s), u"ann@example.org"_s);
    QCOMPARE(fieldText(m_host->windows().at(0), u"Subject"_s), u"Hello Ann"_s);
    QCOMPARE(qobject_cast<app::MailWindow *>(m_host->windows().at(1))->filePath(), message);
    QVERIFY(m_host->windows().at(1)->isVisible());

    QVERIFY(!mainWindow.isVisible());
    QCOMPARE(runCorvane({}), 0);
    QTRY_VERIFY(mainWindow.isVisible());
    QCOMPARE(m_host->windows().size(), 2);
    QCOMPARE(m_prompts.warnings, QStringList());
}

// The first start asks who sends before its windows exist; a link clicked meanwhile is taken
// at once (the later corvane ends with 0, not with "in use") and opens once the program is up.
void tst_Launch::aLinkClickedWhileTheFirstStartAsksIsOpenedOnceItIsReady()
{
    {
        host::local::IniSettingsStore settingsStore(config());
        app::HostSettings settings = app::HostSettings::read(settingsStore);
        settings.identityAddress.clear();   // a first start: the sender is asked for
        QVERIFY(settings.write(settingsStore));
    }
    int laterExit = -100;
    bool openedEarly = true;
    m_prompts.whileSenderAsked = [&] {
        laterExit = runCorvane({u"mailto:ann@example.org?subject=Early"_s});
        QCoreApplication::processEvents();
        openedEarly = !m_host->windows().isEmpty();
    };
    QVERIFY(startHost());
    QCOMPARE(m_prompts.senderQuestions.size(), 1);
    QCOMPARE(laterExit, 0);
    QVERIFY(!openedEarly);   // held while the program was not ready

    QWidget mainWindow;
    app::acceptLaterStarts(*m_host, &mainWindow);
    QTRY_COMPARE(m_host->windows().size(), 1);
    QCOMPARE(fieldText(m_host->windows().front(), u"To"_s), u"ann@example.org"_s);
    QCOMPARE(fieldText(m_host->windows().front(), u"Subject"_s), u"Early"_s);
    QCOMPARE(m_prompts.warnings, QStringList());
}

// A start from a launcher brings its tokens along: Wayland's activation token and X11's
// startup id reach the running program with the arguments.
void tst_Launch::theLaunchersTokensReachTheRunningProgram()
{
    QVERIFY(startHost());
    QSignalSpy received(&m_host->laterStarts(), &app::InstanceChannel::started);
    QWidget mainWindow;
    app::acceptLaterStarts(*m_host, &mainWindow);
    QCOMPARE(runCorvane({},
                        {{u"XDG_ACTIVATION_TOKEN"_s, u"token-from-the-launcher"_s},
                         {u"DESKTOP_STARTUP_ID"_s, u"launcher-1234_TIME98765"_s}}),
             0);
    QTRY_COMPARE(received.size(), 1);
    const auto start = received.front().front().value<app::LaterStart>();
    QCOMPARE(start.arguments, QStringList());
    QCOMPARE(start.activationToken, u"token-from-the-launcher"_s);
    QCOMPARE(start.startupId, u"launcher-1234_TIME98765"_s);
    QTRY_VERIFY(mainWindow.isVisible());
    QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));   // not left for programs started later

    QCOMPARE(runCorvane({}), 0);   // without a launcher: no tokens
    QTRY_COMPARE(received.size(), 2);
    QVERIFY(received.back().front().value<app::LaterStart>().activationToken.isEmpty());
}

// On Wayland the token waits where Qt's plugin takes it for the next activation, only while
// the window comes forward; other platforms get nothing in their environment.
void tst_Launch::theTokenIsLentToTheNextActivationOnWaylandOnly()
{
    const app::LaterStart start{{}, u"wayland-token"_s, u"x11-id_TIME1"_s};
    {
        const app::ActivationLeave leave(start, u"wayland"_s);
        QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), u"wayland-token"_s);
    }
    QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    for (const QString &platform : {u"xcb"_s, u"offscreen"_s}) {
        const app::ActivationLeave leave(start, platform);
        QVERIFY2(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"), qPrintable(platform));
    }
    {
        const app::ActivationLeave leave(app::LaterStart{}, u"wayland"_s);   // no token: none set
        QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    }
}

// The time a launcher puts at the end of its startup id is what the X11 window manager weighs.
void tst_Launch::theStartupIdGivesTheTimeOfTheUsersAction()
{
    QCOMPARE(app::startupTime(u"kwin-1234-host-5_TIME98765"_s), std::optional<quint32>(98765));
    QCOMPARE(app::startupTime(u"gnome-shell/corvane/2-3-host_TIME4294967295"_s), std::optional<quint32>(4294967295u));
    for (const QString &id : {u""_s, u"launcher-1234"_s, u"x_TIME"_s, u"x_TIME12a"_s, u"x_TIME99999999999"_s})
        QVERIFY2(!app::startupTime(id), qPrintable(id));
    app::activateForStartup(nullptr, u"x_TIME1"_s);   // offscreen and without a window: nothing happens
}

// On X11 the window that comes forward for a later start asks the window manager again with the
// time of the user's action from the launcher's startup id, and ends the launcher's feedback for
// it. The running corvane is on a real X server (Xvfb); the test watches the root window as a
// window manager does.
void tst_Launch::onX11TheWindowComesForwardWithTheTimeOfTheUsersAction()
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed (Debian package xvfb)");
    QProcess server;
    server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"800x600x24"_s});
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished();
    });
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);   // the display it took
    const QString display = u":"_s + QString::fromLatin1(server.readLine().trimmed());

    xcb_connection_t *x = xcb_connect(display.toLatin1().constData(), nullptr);
    const auto disconnect = qScopeGuard([x] { xcb_disconnect(x); });
    QVERIFY(!xcb_connection_has_error(x));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(x);

    QProcess running;
    startCorvane(running, {}, {{u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"DISPLAY"_s, display}});
    const auto stopRunning = qScopeGuard([&running] {
        running.terminate();
        running.waitForFinished();
    });
    QVERIFY(running.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app::InstanceChannel::socketPath(storeRoot())), 20000);
    QCOMPARE(runCorvane({u"mailto:ann@example.org"_s}, {{u"DESKTOP_STARTUP_ID"_s, u"launcher-77_TIME12345"_s}}), 0);

    QList<QList<quint32>> activations;
    QByteArray startupMessage;
    const auto atomName = [x](xcb_atom_t atom) {
        xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(x, xcb_get_atom_name(x, atom), nullptr);
        const QByteArray name = reply ? QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                                      : QByteArray();
        std::free(reply);
        return name;
    };
    const bool told = QTest::qWaitFor(
        [&] {
            while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                    const QByteArray name = atomName(message->type);
                    const auto *bytes = reinterpret_cast<const char *>(message->data.data8);
                    if (name == "_NET_ACTIVE_WINDOW")
                        activations.append({message->data.data32[0], message->data.data32[1]});
                    else if (name == "_NET_STARTUP_INFO_BEGIN")
                        startupMessage = QByteArray(bytes, 20);
                    else if (name == "_NET_STARTUP_INFO")
                        startupMessage += QByteArray(bytes, 20);
                }
                std::free(event);
            }
            return startupMessage.contains('\0');
        },
        20000);
    QVERIFY(told);
    QVERIFY2(activations.contains(QList<quint32>{1, 12345}), qPrintable(QString::number(activations.size())));
    QCOMPARE(startupMessage.left(startupMessage.indexOf('\0')), QByteArray("remove: ID=\"launcher-77_TIME12345\""));
}

// A corvane that crashed left its socket behind: the next start neither hangs on it nor is
// refused by it; it listens in its place and takes later starts.
void tst_Launch::aSocketLeftByACrashedProgramDoesNotBlockTheStart()
{
    QVERIFY(QDir().mkpath(storeRoot()));
    const QString path = app::InstanceChannel::socketPath(storeRoot());
    QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    {
        // A socket bound and never listened on, as a killed program leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        QVERIFY(size_t(encoded.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!app::InstanceChannel::handOver(storeRoot(), {{u"mailto:x@example.org"_s}, {}, {}}, 2000));

    // The start that takes the store listens in its place.
    QVERIFY(startHost());
    QSignalSpy received(&m_host->laterStarts(), &app::InstanceChannel::started);
    m_host->laterStarts().open();
    auto handedOver = std::async(std::launch::async, [this] {
        return app::InstanceChannel::handOver(storeRoot(), {{u"mailto:ann@example.org"_s}, {}, {}});
    });
    QTRY_VERIFY(handedOver.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(handedOver.get());
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.front().front().value<app::LaterStart>().arguments, QStringList{u"mailto:ann@example.org"_s});
}

void tst_Launch::firstStartRegistersTheAddInBesideTheProgram()
{
    // Runs before startHost(), as the host has to find the entry when it starts.
    app::registerOwnAddIn(config(), programFolder, m_prompts);
    QCOMPARE(m_prompts.warnings, QStringList());
    const QList<app::AddInEntry> entries = app::AddInRegistry(config()).entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.front().progId, addInProgId);
    QCOMPARE(entries.front().loadBehavior, app::loadAtStartup);
    // Canonical paths, so a symbolic link or ".." in one of the spellings makes no difference.
    QCOMPARE(QFileInfo(entries.front().path).canonicalFilePath(),
             QFileInfo(QDir(programFolder).filePath(QString::fromUtf8(MM_ADDIN_FILE_NAME))).canonicalFilePath());

    // The host then starts with the add-in connected.
    QVERIFY(startHost());
    // Shows that the registered library also loads, which comparing the paths alone does not.
    QCOMPARE(m_host->addIns().connected().size(), size_t(1));
}

// Two ways an entry can differ from the one the program would write: another library with the
// usual load behaviour, and the program's own library with loading turned off.
void tst_Launch::ownEntryOfTheUserIsKept_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("loadBehavior");
    // Any library that exists stands for another build the user registered.
    QTest::newRow("another build") << QString::fromUtf8(OTHER_LIBRARY) << app::loadAtStartup;
    QTest::newRow("not loaded at start-up") << QDir(programFolder).filePath(QString::fromUtf8(MM_ADDIN_FILE_NAME)) << 0;
}

void tst_Launch::ownEntryOfTheUserIsKept()
{
    QFETCH(QString, path);
    QFETCH(int, loadBehavior);
    writeEntry(path, loadBehavior);
    app::registerOwnAddIn(config(), programFolder, m_prompts);
    QCOMPARE(m_prompts.warnings, QStringList());
    const QList<app::AddInEntry> entries = app::AddInRegistry(config()).entries();
    QCOMPARE(entries.size(), 1);
    // Compared as plain text, not as canonical paths: a kept entry must not even be respelled.
    QCOMPARE(entries.front().path, path);
    QCOMPARE(entries.front().loadBehavior, loadBehavior);
}

// The counterpart to the kept entries: the folder "removed" was never made, so the path leads
// nowhere. The load behaviour goes from 0 to loadAtStartup as well, so the entry is replaced as a
// whole and not just given a new path.
void tst_Launch::entryWhoseLibraryIsGoneIsRewritten()
{
    writeEntry(m_folder->filePath(u"removed/libmm_addin.so"_s), 0);
    app::registerOwnAddIn(config(), programFolder, m_prompts);
    const QList<app::AddInEntry> entries = app::AddInRegistry(config()).entries();
    QCOMPARE(entries.size(), 1);
    QVERIFY(QFileInfo(entries.front().path).isFile());
    QCOMPARE(entries.front().loadBehavior, app::loadAtStartup);
}

void tst_Launch::programFolderWithoutAddInRegistersNothing()
{
    // Has to come before the call. It also makes the message a requirement: the test fails if the
    // warning is not logged. The user gets no prompt about it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"No add-in beside the program"_s));
    app::registerOwnAddIn(config(), m_folder->path(), m_prompts);
    QCOMPARE(m_prompts.warnings, QStringList());
    // Not even an empty entries file may be left behind.
    QVERIFY(!QFile::exists(entriesFile()));
}

// corvane --rebuild-index lists a message copied into a folder behind the program's back, and
// leaves a store that a running program has open alone.
void tst_Launch::rebuildIndexReadsTheFilesOfAStoreNoProgramHasOpen()
{
    const QString root = m_folder->filePath(u"other store"_s);
    {
        auto store = host::local::LocalStore::open(root);
        QVERIFY(store);
        host::local::MimeMessage message;
        message.setSubject(u"Copied in"_s);
        message.setAddresses(host::local::AddressField::To, u"ann@example.org"_s);
        QVERIFY(host::local::maildir::store(root + u"/Sent Items"_s, u"cur"_s, u"copied:2,S"_s, message.toBytes(),
                                            host::local::maildir::Sync::No));
        QVERIFY((*store)->index().all().isEmpty());
    }
    QCOMPARE(runCorvane({u"--rebuild-index"_s, root}), 0);
    {
        auto store = host::local::LocalStore::open(root);
        QVERIFY(store);
        const QList<host::local::IndexEntry> listed = (*store)->index().all();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.front().subject, u"Copied in"_s);
        QCOMPARE(listed.front().folder, u"Sent Items"_s);
    }
    QVERIFY(startHost());
    QCOMPARE(runCorvane({u"--rebuild-index"_s, m_host->store().root()}), 1);   // in use
    QCOMPARE(runCorvane({u"--rebuild-index"_s, root, u"extra"_s}), 2);
}

QTEST_MAIN(tst_Launch)
#include "tst_Launch.moc"
