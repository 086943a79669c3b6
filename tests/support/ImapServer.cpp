/*
 * Runs a private Dovecot for a test and reaches its mail through the file system. start() writes a
 * user file and a configuration into the temporary folder, launches the server and returns once
 * the TLS port accepts a connection. deliver() and messageCount() then work on the Maildir
 * directly, without IMAP, using the path rule in maildir(), while setUidValidity() runs doveadm
 * against the configuration that start() wrote. The user and group ids found in start() decide who
 * owns delivered files, so start() has to come first.
 */
#include "ImapServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int startSeconds = 20;
const QString dovecot = u"/usr/sbin/dovecot"_s;
const QString doveadm = u"/usr/bin/doveadm"_s;

// Listening on port 0 lets the system pick an unused port. The probe closes when it goes out of
// scope, which frees the number for Dovecot; a failed listen gives 0.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}   // namespace

ImapServer::~ImapServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The waits keep the server from outliving the object: m_folder, which holds its files, is
    // destroyed after this body. A server still running 5 s after the polite request is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// INBOX, in any letter case, is the user's home itself; another folder is a dotted directory
// inside it, so "Work" gives mail/ann/.Work.
QString ImapServer::maildir(const QString &folder) const
{
    const QString home = m_folder.filePath(u"mail/"_s + user());
    return folder.compare(u"INBOX"_s, Qt::CaseInsensitive) == 0 ? home : home + u"/."_s + folder;
}

QString ImapServer::log() const
{
    return readFile(m_folder.filePath(u"dovecot.log"_s));
}

testing::AssertionResult ImapServer::start(const QString &certFile, const QString &keyFile)
{
    if (!m_folder.isValid())
        return testing::AssertionFailure() << "no temporary folder for the IMAP server";
    m_port = freePort();
    m_plainPort = freePort();
    // Run as root (as in CI), Dovecot's own users serve the logins and "nobody" owns the mail,
    // so the folders must be open to it; otherwise everything runs as the user of the test.
    const bool root = geteuid() == 0;
    const QString me = root ? u"root"_s : qEnvironmentVariable("USER", u"nobody"_s);
    const QString mailUser = root ? u"nobody"_s : me;
    // The ids are used by ownedByMailUser() alone, and there only when the test runs as root.
    if (const passwd *entry = ::getpwnam(mailUser.toLocal8Bit().constData())) {
        m_mailUid = entry->pw_uid;
        m_mailGid = entry->pw_gid;
    }
    QDir().mkpath(m_folder.filePath(u"mail"_s));
    QDir().mkpath(m_folder.filePath(u"run"_s));
    for (const QString &path : {m_folder.path(), m_folder.filePath(u"mail"_s)})
        QFile::setPermissions(path, QFileDevice::Permissions(0x7777));

    QFile users(m_folder.filePath(u"users"_s));
    if (!users.open(QIODevice::WriteOnly) || users.write((user() + u":{PLAIN}"_s + password() + u'\n').toUtf8()) < 0)
        return testing::AssertionFailure() << "cannot write the IMAP server's users";
    users.close();
    // Everyone may read the file but only its owner may write it, as Dovecot's processes can run
    // as other users than the test.
    users.setPermissions(QFileDevice::Permissions(0x6644));

    // The nine-argument arg() fills %1 to %9 and leaves %10 for the second call. Dovecot's own %u
    // is no marker for arg() and reaches the file unchanged.
    const QString config = uR"(base_dir = %1/run
state_dir = %1/run
instance_name = corvane-test
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <%2
ssl_key = <%3
disable_plaintext_auth = yes
auth_mechanisms = plain
auth_failure_delay = 0
default_internal_user = %4
default_internal_group = %5
default_login_user = %6
log_path = %1/dovecot.log
mail_location = maildir:%1/mail/%u
first_valid_uid = 1
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u %1/users
}
userdb {
  driver = static
  args = uid=%7 gid=%8 home=%1/mail/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    port = %10
  }
  inet_listener imaps {
    port = %9
    ssl = yes
  }
}
service anvil {
  chroot =
}
)"_s.arg(m_folder.path(), certFile, keyFile, root ? u"dovecot"_s : me, root ? u"dovecot"_s : me,
         root ? u"dovenull"_s : me, mailUser, root ? u"nogroup"_s : me, QString::number(m_port))
                               .arg(QString::number(m_plainPort));
    QFile file(m_folder.filePath(u"dovecot.conf"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return testing::AssertionFailure() << "cannot write the IMAP server's configuration";
    file.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // With -F Dovecot stays in the foreground, so m_process is the server itself: its state shows
    // a failed start, and terminate() reaches it.
    m_process.start(dovecot, {u"-c"_s, file.fileName(), u"-F"_s});
    const QDeadlineTimer deadline(qint64{startSeconds} * 1000);
    // Each turn tries to connect for at most 1 s, or the time left if shorter, then gives the
    // process up to 100 ms. A server that has already stopped ends the loop early, so a bad
    // configuration does not cost the full 20 s.
    while (!deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            return testing::AssertionSuccess();
        }
        m_process.waitForFinished(100);   // lets a failing start end; returns at once otherwise
    }
    return testing::AssertionFailure() << "Dovecot did not listen on port " << m_port << " within " << startSeconds
                                       << " s; its output: " << m_process.readAll().toStdString()
                                       << "; its log: " << log().toStdString();
}

void ImapServer::ownedByMailUser(const QString &path) const
{
    // Only root can give files away; for another user the files already belong to the account
    // Dovecot runs under.
    if (geteuid() == 0)
        (void)::chown(QFile::encodeName(path).constData(), m_mailUid, m_mailGid);
}

void ImapServer::deliver(const QByteArray &message, const QString &folder)
{
    const QString dir = maildir(folder);
    // The mail user owns the mail, as if Dovecot had made the folder itself.
    for (const QString &path : {maildir(u"INBOX"_s), dir, dir + u"/cur"_s, dir + u"/new"_s, dir + u"/tmp"_s}) {
        // The home comes first in the list because mkpath() also creates missing parents: a home
        // made on the way to a sub-folder would then exist already and miss its change of owner.
        if (!QFileInfo::exists(path)) {
            QDir().mkpath(path);
            ownedByMailUser(path);
        }
    }
    // With process id 77 the first message is 1800000000.M0P77.corvane-test and the next
    // 1800000001.M1P77.corvane-test. One counter serves all folders, so names do not repeat within
    // this object.
    const QString name = u"%1.M%2P%3.corvane-test"_s.arg(QString::number(1800000000 + m_delivered),
                                                         QString::number(m_delivered), QString::number(getpid()));
    ++m_delivered;
    const QString temporary = dir + u"/tmp/"_s + name;
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size()) {
        ADD_FAILURE() << "cannot deliver into " << dir.toStdString();
        return;
    }
    file.close();
    ownedByMailUser(temporary);
    // The message is complete and has its owner before it appears in new, so the server does not
    // pick up half a file.
    QFile::rename(temporary, dir + u"/new/"_s + name);
}

// Counts files without asking the server. Both directories are needed because a Maildir message
// moves from new to cur once a client has seen it; a folder not yet created counts as 0.
int ImapServer::messageCount(const QString &folder) const
{
    const QString dir = maildir(folder);
    return int(QDir(dir + u"/new"_s).entryList(QDir::Files).size()
               + QDir(dir + u"/cur"_s).entryList(QDir::Files).size());
}

testing::AssertionResult ImapServer::setUidValidity(quint32 uidValidity, const QString &folder)
{
    QProcess admin;
    admin.setProcessChannelMode(QProcess::MergedChannels);
    admin.start(doveadm,
                {u"-c"_s, m_folder.filePath(u"dovecot.conf"_s), u"mailbox"_s, u"update"_s, u"-u"_s, user(),
                 u"--uid-validity"_s, QString::number(uidValidity), folder});
    // The wait also fails when doveadm cannot be started, so that case ends here too.
    if (!admin.waitForFinished(30000) || admin.exitStatus() != QProcess::NormalExit || admin.exitCode() != 0)
        return testing::AssertionFailure() << "doveadm could not set UIDVALIDITY: " << admin.readAll().toStdString();
    return testing::AssertionSuccess();
}
