// The Debian package as a user gets it: unpacked into a temporary root with dpkg -x, its
// control data, its files, the language list of the installed program folder, and corvane
// started from there (offscreen) with the add-in beside it registered and connected.

#include "dialog/LanguageList.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Checks a built package without installing it, so no root rights are needed and no maintainer
// script runs. initTestCase() has to come first: it finds the package and unpacks it into m_root,
// and Qt Test skips the other slots if it fails. From then on the control data is read out of
// m_package with dpkg-deb, and installed files are looked up in m_root through rooted(). The last
// test drives the unpacked program as a child process and judges it by the files it writes to a
// temporary profile.
const QString programFolder = u"usr/lib/corvane-mass-mailer"_s;

// Runs a program to its end; its standard output, or a failure that says what went wrong.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started. The exit code means
    // something only after a normal exit, so the exit status is tested before it.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << "failed:" << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

QString readText(const QString &path)
{
    // A file that does not exist reads as empty text, which lets callers ask for a script the
    // package lacks or a layout not yet written.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}   // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dependenciesComeFromTheLibraries();
    void maintainerScriptsLeaveHomeFoldersAlone();
    void holdsTheProgramAndItsDesktopFiles_data();
    void holdsTheProgramAndItsDesktopFiles();
    void languageListShowsEveryLanguageWithItsHelp();
    void startsWithItsAddInRegisteredAndConnected();

private:
    // The path must be relative: QDir::filePath() returns an absolute one unchanged, so
    // "/usr/bin/corvane" would name the file of the machine running the test.
    QString rooted(const QString &path) const { return QDir(m_root.path()).filePath(path); }

    QString m_package;
    QTemporaryDir m_root;
};

void tst_Package::initTestCase()
{
    const QDir packages(QString::fromUtf8(PACKAGE_DIR));
    const QStringList found = packages.entryList({u"corvane-mass-mailer_*.deb"_s}, QDir::Files);
    // With two packages in the folder, front() could pick a stale one, so exactly one is required.
    QCOMPARE(found.size(), 1);
    m_package = packages.filePath(found.front());
    QVERIFY(m_root.isValid());
    QProcess dpkg;
    dpkg.start(u"dpkg"_s, {u"-x"_s, m_package, m_root.path()});
    QVERIFY(dpkg.waitForFinished(60000));
    QCOMPARE(dpkg.exitCode(), 0);
}

void tst_Package::dependenciesComeFromTheLibraries()
{
    const QString depends = QString::fromUtf8(run(u"dpkg-deb"_s, {u"-f"_s, m_package, u"Depends"_s}));
    // dpkg-shlibdeps writes each library package with the lowest version the programs need.
    for (const QString &library : {u"libc6"_s, u"libqt6core6"_s, u"libqt6widgets6"_s, u"libgmime-3.0-0"_s,
                                   u"libqt6network6"_s, u"libqt6keychain1"_s, u"libmdb3"_s, u"libfreexl1"_s}) {
        // The name must start an entry and be followed directly by its version: "libc6 (>= 2.34)"
        // matches, "libc6-dev (>= 2.34)" does not. Escaping keeps the dots in libgmime-3.0-0
        // literal.
        QVERIFY2(QRegularExpression(u"(^|, )"_s + QRegularExpression::escape(library) + u" \\(>= [^)]+\\)"_s)
                     .match(depends)
                     .hasMatch(),
                 qPrintable(library + u" missing in: "_s + depends));
    }
    // Plugins and translations are loaded at run time, not linked, so dpkg-shlibdeps cannot find
    // these two; the package has to name them itself.
    QVERIFY2(depends.contains(u"qt6-qpa-plugins"_s), qPrintable(depends));
    QVERIFY2(depends.contains(u"qt6-translations-l10n"_s), qPrintable(depends));
    QCOMPARE(QString::fromUtf8(run(u"dpkg-deb"_s, {u"-f"_s, m_package, u"Package"_s})).trimmed(),
             u"corvane-mass-mailer"_s);
}

void tst_Package::maintainerScriptsLeaveHomeFoldersAlone()
{
    QTemporaryDir control;
    QVERIFY(control.isValid());
    run(u"dpkg-deb"_s, {u"-e"_s, m_package, control.filePath(u"DEBIAN"_s)});
    for (const QString &script : {u"preinst"_s, u"postinst"_s, u"prerm"_s, u"postrm"_s}) {
        const QString text = readText(control.filePath(u"DEBIAN/"_s + script));
        QVERIFY2(!text.contains(u"corvane"_s) && !text.contains(u"home"_s), qPrintable(script + u": "_s + text));
    }
}

void tst_Package::holdsTheProgramAndItsDesktopFiles_data()
{
    QTest::addColumn<QString>("path");
    // Each path is a data row named after itself, so a missing file is reported alone and the rest
    // are still checked.
    for (const QString &path :
         {programFolder + u"/corvane"_s, programFolder + u"/corvane-send"_s, programFolder + u"/libmm_addin.so"_s,
          programFolder + u"/libmm_hostapi.so"_s, programFolder + u"/mm_source_reader"_s,
          u"usr/share/applications/org.corvane.massmailer.desktop"_s,
          u"usr/share/metainfo/org.corvane.massmailer.metainfo.xml"_s,
          u"usr/share/icons/hicolor/scalable/apps/org.corvane.massmailer.svg"_s,
          u"usr/share/icons/hicolor/48x48/apps/org.corvane.massmailer.png"_s, u"usr/share/man/man1/corvane.1.gz"_s,
          u"usr/share/man/man1/corvane-send.1.gz"_s, u"usr/share/doc/corvane-mass-mailer/copyright"_s})
        QTest::newRow(qPrintable(path)) << path;
}

void tst_Package::holdsTheProgramAndItsDesktopFiles()
{
    QFETCH(QString, path);
    QVERIFY2(QFileInfo(rooted(path)).isFile(), qPrintable(path));
    // The commands in PATH are the programs in the program folder.
    for (const QString &command : {u"corvane"_s, u"corvane-send"_s}) {
        // Links are resolved on both sides. A link in usr/bin has to be relative, since an
        // absolute target would lead out of the temporary root.
        QCOMPARE(QFileInfo(rooted(u"usr/bin/"_s + command)).canonicalFilePath(),
                 QFileInfo(rooted(programFolder + u'/' + command)).canonicalFilePath());
    }
}

void tst_Package::languageListShowsEveryLanguageWithItsHelp()
{
    language::setProgramFolder(rooted(programFolder));
    const QStringList languages = dialog::languageEntries(dialog::FileList(dialog::languageFileMask()));
    // The comparison is exact and in order, so a language added to the package must be added here
    // too.
    QCOMPARE(languages, (QStringList{u"ENGLISH"_s, u"FRENCH"_s, u"GERMAN"_s, u"SPANISH"_s, u"TURKISH"_s}));
    for (const QString &name : languages) {
        QVERIFY2(!dialog::helpFile(name).isEmpty(), qPrintable(name));
        language::LoadLanguageFile(name);
        // The enumerators count from zero and ContinueTooLong is taken as the last: if its value
        // were 9, 10 texts would be expected. A text added after it changes this line.
        QCOMPARE(language::LangTexts().size(), qsizetype(language::Text::ContinueTooLong) + 1);   // every text
    }
    language::setProgramFolder({});
}

void tst_Package::startsWithItsAddInRegisteredAndConnected()
{
    QTemporaryDir user;
    QVERIFY(user.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Otherwise libraries from the caller's search path could hide one that the installed program
    // fails to find.
    environment.remove(u"LD_LIBRARY_PATH"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"HOME"_s, user.path());
    const QString config = user.filePath(u"config"_s);
    // The XDG variables take precedence over the defaults under HOME, so replacing HOME alone
    // could still reach the tester's own settings.
    environment.insert(u"XDG_CONFIG_HOME"_s, config);
    environment.insert(u"XDG_DATA_HOME"_s, user.filePath(u"data"_s));
    environment.insert(u"XDG_STATE_HOME"_s, user.filePath(u"state"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, user.filePath(u"cache"_s));
    {   // a user who said at an earlier start who sends: no first-start question stops the start
        // The inner scope matters: the QSettings destructor writes the file, which must be on disk
        // before corvane starts.
        QSettings host(QDir(config).filePath(u"Corvane/Corvane.ini"_s), QSettings::IniFormat);
        host.setValue(u"Host/IdentityAddress"_s, u"ann@example.org"_s);
    }

    QProcess corvane;
    corvane.setProcessEnvironment(environment);
    // The mailto argument makes corvane open a new message, whose toolbar the check below depends
    // on.
    corvane.start(rooted(u"usr/bin/corvane"_s), {u"mailto:ann@example.org?subject=Spring%20news"_s});
    QVERIFY(corvane.waitForStarted());
    // The add-in puts its button on the new message's toolbar, and the host saves the toolbar
    // layout with it: the add-in was registered, loaded and connected.
    const QString layout = QDir(config).filePath(u"Corvane/CommandBars.json"_s);
    // The wait also stops when corvane ends, so a crash at startup is reported at once with its
    // error output instead of after 30 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(readText(layout).contains(u"Corvane Send mass mail"_s)
                                  || corvane.state() != QProcess::Running,
                              "no toolbar layout", 30000);
    const QString errors = QString::fromLocal8Bit(corvane.readAllStandardError());
    QVERIFY2(corvane.state() == QProcess::Running, qPrintable(u"corvane ended: "_s + errors));
    corvane.terminate();
    QVERIFY(corvane.waitForFinished(10000));

    // Read again after the exit, because the layout must still hold the button once corvane has
    // shut down.
    QVERIFY2(readText(layout).contains(u"Corvane Send mass mail"_s), qPrintable(errors));
    QSettings entries(QDir(config).filePath(u"Corvane/AddIns.ini"_s), QSettings::IniFormat);
    // Canonical paths are compared, so a registration made through a link still counts as the
    // packaged add-in.
    QCOMPARE(QFileInfo(entries.value(u"CorvaneMassMailer.Connect/Path"_s).toString()).canonicalFilePath(),
             QFileInfo(rooted(programFolder + u"/libmm_addin.so"_s)).canonicalFilePath());
    // The store lies under the XDG_DATA_HOME set above.
    QVERIFY(QFileInfo(user.filePath(u"data/corvane-mass-mailer/store"_s)).isDir());
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_Package.moc"
