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
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

using namespace Qt::StringLiterals;

namespace {

const QString addInProgId = u"CorvaneMassMailer.Connect"_s;
const QString programFolder = QString::fromUtf8(MM_PROGRAM_DIR);

QString fieldText(QWidget *window, const QString &name)
{
    if (auto *line = window->findChild<QLineEdit *>(name))
        return line->text();
    if (auto *text = window->findChild<QTextEdit *>(name))
        return text->toPlainText();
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
    int runCorvane(const QStringList &arguments);
    QString entriesFile() const { return app::AddInRegistry(config()).filePath(); }

    std::unique_ptr<QTemporaryDir> m_folder;
    RecordingPrompts m_prompts;
    std::unique_ptr<app::Host> m_host;
};

void tst_Launch::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    qputenv("XDG_STATE_HOME", m_folder->filePath(u"state"_s).toUtf8());
    // Where a running corvane listens for later starts: a folder only the user may enter.
    const QString runtime = m_folder->filePath(u"run"_s);
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    m_prompts = RecordingPrompts();
    host::local::IniSettingsStore settingsStore(config());
    app::HostSettings settings = app::HostSettings::read(settingsStore);
    settings.storeRoot = m_folder->filePath(u"store"_s);
    settings.transport = u"pickup:"_s + m_folder->filePath(u"pickup"_s);
    QVERIFY(settings.write(settingsStore));
}

void tst_Launch::cleanup()
{
    m_host.reset();
    m_folder.reset();
}

bool tst_Launch::startHost()
{
    m_host = std::make_unique<app::Host>(config(), m_prompts);
    return m_host->start();
}

void tst_Launch::writeEntry(const QString &path, int loadBehavior)
{
    QDir().mkpath(QFileInfo(entriesFile()).absolutePath());
    QSettings settings(entriesFile(), QSettings::IniFormat);
    settings.beginGroup(addInProgId);
    settings.setValue(u"FriendlyName"_s, u"Corvane Mass Mailer"_s);
    settings.setValue(u"LoadBehavior"_s, loadBehavior);
    settings.setValue(u"Path"_s, path);
}

void tst_Launch::mailtoLinkOpensAFilledMessage()
{
    QVERIFY(startHost());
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
    const auto item = m_host->windows().front()->currentItem();
    QCOMPARE(std::dynamic_pointer_cast<host::MailItem>(item)->BCC(), QString());
    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY2(m_prompts.warnings.front().contains(u"eve@example.org"_s), qPrintable(m_prompts.warnings.front()));
}

void tst_Launch::filesAndFileUrlsOpenTheirWindows()
{
    const QString message = m_folder->filePath(u"Spring news.eml"_s);
    QFile messageFile(message);
    QVERIFY(messageFile.open(QIODevice::WriteOnly));
    messageFile.write("To: ann@example.org\r\nSubject: From a file\r\n\r\nBody\r\n");
    messageFile.close();
    const QString card = m_folder->filePath(u"ann.vcf"_s);
    QFile cardFile(card);
    QVERIFY(cardFile.open(QIODevice::WriteOnly));
    cardFile.write(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Ann\r\nFN:Ann Smith\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    cardFile.close();

    QVERIFY(startHost());
    app::openArguments(*m_host, {QUrl::fromLocalFile(message).toString(), card});
    QCOMPARE(m_prompts.warnings, QStringList());
    QCOMPARE(m_host->windows().size(), 2);
    auto *mail = qobject_cast<app::MailWindow *>(m_host->windows().at(0));
    QVERIFY(mail);
    QCOMPARE(mail->filePath(), message);
    QCOMPARE(fieldText(mail, u"Subject"_s), u"From a file"_s);
    QVERIFY(!qobject_cast<app::MailWindow *>(m_host->windows().at(1)));
}

void tst_Launch::unknownUrlIsReportedAndTheRestOpens()
{
    QVERIFY(startHost());
    app::openArguments(*m_host, {u"https://example.org/news.eml"_s, u"mailto:ann@example.org"_s});
    QCOMPARE(m_prompts.warnings.size(), 1);
    QVERIFY(m_prompts.warnings.front().contains(u"https://example.org/news.eml"_s));
    QCOMPARE(m_host->windows().size(), 1);
    QCOMPARE(fieldText(m_host->windows().front(), u"To"_s), u"ann@example.org"_s);
}

void tst_Launch::noArgumentOpensANewMessage()
{
    QVERIFY(startHost());
    app::openArguments(*m_host, {});
    QCOMPARE(m_host->windows().size(), 1);
    QCOMPARE(fieldText(m_host->windows().front(), u"To"_s), QString());
}

int tst_Launch::runCorvane(const QStringList &arguments)
{
    QProcess corvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, config());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    corvane.setProcessEnvironment(environment);
    corvane.setWorkingDirectory(m_folder->path());
    corvane.setProcessChannelMode(QProcess::ForwardedChannels);
    corvane.start(QDir(programFolder).filePath(u"corvane"_s), arguments);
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
    app::InstanceChannel channel;
    QSignalSpy received(&channel, &app::InstanceChannel::argumentsReceived);
    app::acceptLaterStarts(channel, *m_host, &mainWindow);

    // The file is named relative to the folder the later start was made in.
    QCOMPARE(runCorvane({u"mailto:ann@example.org?subject=Hello%20Ann"_s, u"mail/news.eml"_s}), 0);
    QTRY_COMPARE(m_host->windows().size(), 2);
    QCOMPARE(received.front().front().toStringList(),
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

// A corvane that crashed left its socket behind: the next start neither hangs on it nor is
// refused by it; it listens in its place and takes later starts.
void tst_Launch::aSocketLeftByACrashedProgramDoesNotBlockTheStart()
{
    QVERIFY(startHost());
    const QString path = app::InstanceChannel::socketPath(m_host->store().root());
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
    QVERIFY(!app::InstanceChannel::handOver(m_host->store().root(), {u"mailto:x@example.org"_s}, 2000));

    app::InstanceChannel channel;
    QSignalSpy received(&channel, &app::InstanceChannel::argumentsReceived);
    QVERIFY(channel.listen(m_host->store().root()));
    auto handedOver = std::async(std::launch::async, [this] {
        return app::InstanceChannel::handOver(m_host->store().root(), {u"mailto:ann@example.org"_s});
    });
    QTRY_VERIFY(handedOver.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(handedOver.get());
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.front().front().toStringList(), QStringList{u"mailto:ann@example.org"_s});
}

void tst_Launch::firstStartRegistersTheAddInBesideTheProgram()
{
    app::registerOwnAddIn(config(), programFolder, m_prompts);
    QCOMPARE(m_prompts.warnings, QStringList());
    const QList<app::AddInEntry> entries = app::AddInRegistry(config()).entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.front().progId, addInProgId);
    QCOMPARE(entries.front().loadBehavior, app::loadAtStartup);
    QCOMPARE(QFileInfo(entries.front().path).canonicalFilePath(),
             QFileInfo(QDir(programFolder).filePath(QString::fromUtf8(MM_ADDIN_FILE_NAME))).canonicalFilePath());

    // The host then starts with the add-in connected.
    QVERIFY(startHost());
    QCOMPARE(m_host->addIns().connected().size(), size_t(1));
}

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
    QCOMPARE(entries.front().path, path);
    QCOMPARE(entries.front().loadBehavior, loadBehavior);
}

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
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"No add-in beside the program"_s));
    app::registerOwnAddIn(config(), m_folder->path(), m_prompts);
    QCOMPARE(m_prompts.warnings, QStringList());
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
