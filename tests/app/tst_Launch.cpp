// corvane's start as the desktop runs it: the arguments of the desktop entry (files, file:
// URLs, mailto: links) open their windows, and the add-in beside the program is registered
// for a user at the first start. Runs offscreen with the real add-in of this build.

#include "AddIns.h"
#include "Host.h"
#include "HostSettings.h"
#include "ItemWindow.h"
#include "Launch.h"
#include "LaunchArgument.h"
#include "MailWindow.h"
#include "RecordingPrompts.h"
#include "host/local/IniSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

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

    void firstStartRegistersTheAddInBesideTheProgram();
    void ownEntryOfTheUserIsKept_data();
    void ownEntryOfTheUserIsKept();
    void entryWhoseLibraryIsGoneIsRewritten();
    void programFolderWithoutAddInRegistersNothing();

private:
    bool startHost();
    void writeEntry(const QString &path, int loadBehavior);
    QString config() const { return m_folder->filePath(u"config"_s); }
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

QTEST_MAIN(tst_Launch)
#include "tst_Launch.moc"
