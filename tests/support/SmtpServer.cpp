/*
 * Runs a Python SMTP server as a child process for tests and reports what it received.
 * serverArguments() translates the options into the script's command line, and start() launches it
 * and learns its port from the READY line. After that the results come from files the script
 * writes in the temporary folder: messages() reads one pair of files per message, and the counting
 * and listing methods filter the connection log through logLines(). The file also makes the
 * self-signed certificate a TLS test hands to such a server.
 */
#include "SmtpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Debian's interpreter: the one first in PATH may lack python3-aiosmtpd.
const QString python = u"/usr/bin/python3"_s;
constexpr int startSeconds = 20;

// A file that cannot be opened reads as empty, so before the log exists the counts are 0 and the
// lists empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The script takes its path, the port 0 and the folder by position; the rest are named options.
// Apart from the lifetime, an option is passed only when the test has set it.
QStringList serverArguments(const QString &folder, const SmtpServer::Options &options)
{
    QStringList arguments{QStringLiteral(MM_SMTP_SERVER_SCRIPT), u"0"_s, folder};
    for (const QString &address : options.reject)
        arguments << u"--reject"_s << address;
    for (const QString &address : options.tempfail)
        arguments << u"--tempfail"_s << address;
    for (const QString &reply : options.rcptReplies)
        arguments << u"--rcpt-reply"_s << reply;
    // Each pair joins a script option to its number. A value of 0 or less means "not set" and adds
    // nothing, so a new numeric option needs only a line here, provided 0 has no meaning of its
    // own for it.
    const std::pair<QString, int> numbers[] = {{u"--max-recipients"_s, options.maxRecipients},
                                               {u"--drop-after"_s, options.dropAfter},
                                               {u"--commit-then-drop"_s, options.commitThenDrop},
                                               {u"--drop-at-data"_s, options.dropAtData},
                                               {u"--close-at-mail"_s, options.closeAtMail},
                                               {u"--size"_s, options.size},
                                               {u"--inject-after-starttls"_s, options.injectAfterStartTls},
                                               {u"--inject-after-greeting"_s, options.injectAfterGreeting},
                                               {u"--hold-final-reply"_s, options.holdFinalReply}};
    for (const auto &[option, value] : numbers) {
        if (value > 0)
            arguments << option << QString::number(value);
    }
    if (!options.lateReply.isEmpty())
        arguments << u"--late-reply"_s << options.lateReply;
    if (!options.rejectData.isEmpty())
        arguments << u"--reject-data"_s << options.rejectData;
    if (options.stallMailSeconds > 0)
        arguments << u"--stall-mail"_s << QString::number(options.stallMailSeconds);
    // Switches without a value: their presence alone turns the behaviour on.
    const std::pair<QString, bool> flags[] = {
        {u"--no-pipelining"_s, options.noPipelining},     {u"--auth-equals"_s, options.authEquals},
        {u"--no-8bitmime"_s, options.no8BitMime},         {u"--smtputf8"_s, options.smtpUtf8},
        {u"--refuse-ehlo"_s, options.refuseEhlo},         {u"--long-ehlo-line"_s, options.longEhloLine},
        {u"--mixed-ehlo-codes"_s, options.mixedEhloCodes}};
    for (const auto &[option, set] : flags) {
        if (set)
            arguments << option;
    }
    // The option takes two values, certificate then key, so both paths must be set together.
    if (!options.certFile.isEmpty())
        arguments << u"--tls"_s << options.certFile << options.keyFile;
    if (options.requireTls)
        arguments << u"--require-tls"_s;
    if (options.implicitTls)
        arguments << u"--implicit-tls"_s;
    // User and password travel as one argument, for example "ann:secret".
    if (!options.authUser.isEmpty())
        arguments << u"--auth"_s << options.authUser + u':' + options.authPassword;
    if (!options.authMechanisms.isEmpty())
        arguments << u"--auth-mechanisms"_s << options.authMechanisms;
    if (!options.oauthTokensFile.isEmpty())
        arguments << u"--oauth-tokens"_s << options.oauthTokensFile;
    arguments << u"--lifetime"_s << QString::number(options.lifetimeSeconds);
    return arguments;
}

}   // namespace

SmtpServer::~SmtpServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process must be gone before m_folder is destroyed, as it writes there; after 5 s without
    // an end it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

testing::AssertionResult SmtpServer::start(const Options &options)
{
    if (!m_folder.isValid())
        return testing::AssertionFailure() << "no temporary folder for the SMTP server";
    // Kept for url(), which has to choose the scheme long after the options are gone.
    m_implicitTls = options.implicitTls;
    // Error output goes to a file: a pipe nobody reads could fill and stop the server.
    m_process.setStandardErrorFile(m_folder.filePath(u"stderr.txt"_s));
    m_process.start(python, serverArguments(m_folder.path(), options));

    const QDeadlineTimer deadline(qint64{startSeconds} * 1000);
    QByteArray output;
    // Reads until a whole line is there, since it can come in pieces. The deadline covers the
    // entire loop: each wait gets only the time left, so many small pieces cannot stretch it.
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // Gives a script that is just failing a moment to end, so the message below can
            // include its last error output.
            m_process.waitForFinished(100);
            return testing::AssertionFailure()
                << "the SMTP server did not report READY within " << startSeconds << " s ("
                << m_process.errorString().toStdString() << "); its output: " << output.toStdString()
                << "; its error output: " << errorOutput().toStdString();
        }
        output += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = output.trimmed().split(' ');
    bool isNumber = false;
    // "READY 40123" gives port 40123. With other words isNumber stays false, and toUShort() clears
    // it for text or a value above 65535, so each of these is refused below.
    m_port = words.size() == 2 && words[0] == "READY" ? words[1].toUShort(&isNumber) : 0;
    if (!isNumber || m_port == 0)
        return testing::AssertionFailure()
            << "the SMTP server said \"" << output.toStdString() << "\" instead of READY <port>";
    return testing::AssertionSuccess();
}

QString SmtpServer::url() const
{
    // smtps means TLS from the first byte; a server that offers STARTTLS keeps the plain smtp
    // scheme.
    return (m_implicitTls ? u"smtps://127.0.0.1:%1"_s : u"smtp://127.0.0.1:%1"_s).arg(m_port);
}

QList<SmtpServer::Message> SmtpServer::messages() const
{
    // The .json file of a message is written last, so a listed one has its .eml complete.
    QList<int> numbers;
    // Dropping the five characters of ".json" leaves the message number: "12.json" gives 12.
    for (const QString &name : QDir(m_folder.path()).entryList({u"*.json"_s}, QDir::Files))
        numbers.append(name.chopped(5).toInt());
    // Sorted as numbers, because by name 10 would come before 2.
    std::sort(numbers.begin(), numbers.end());

    QList<Message> result;
    for (const int number : numbers) {
        const QString base = m_folder.filePath(QString::number(number));
        // A record that cannot be parsed becomes an empty object, so its message still appears,
        // with empty sender and recipients and connection 0.
        const QJsonObject record = QJsonDocument::fromJson(readFile(base + u".json"_s)).object();
        Message message;
        message.sender = record.value(u"sender"_s).toString();
        for (const auto &recipient : record.value(u"recipients"_s).toArray())
            message.recipients.append(recipient.toString());
        message.connection = record.value(u"connection"_s).toInt();
        message.data = readFile(base + u".eml"_s);
        result.append(message);
    }
    return result;
}

// The first word of a log line is its kind and must match exactly, including case. The whole line
// is returned, so callers count fields from there: 0 is the kind and 2 the third word.
QStringList SmtpServer::logLines(const QString &kind) const
{
    const QString log = QString::fromUtf8(readFile(m_folder.filePath(u"connections.log"_s)));
    QStringList lines;
    for (const QString &line : log.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.section(u' ', 0, 0) == kind)
            lines.append(line);
    }
    return lines;
}

int SmtpServer::connectionCount() const
{
    return int(logLines(u"CONNECT"_s).size());
}

int SmtpServer::ehloCount() const
{
    // HELO is counted too, so a client that falls back to it after a refused EHLO counts twice.
    return int(logLines(u"EHLO"_s).size() + logLines(u"HELO"_s).size());
}

int SmtpServer::maxOpenConnections() const
{
    int most = 0;
    // The log notes the number of open connections at each connect, and a peak can only be reached
    // when one opens. A line ending in "open=3" gives 3; the number must end the line, or toInt()
    // yields 0.
    for (const QString &line : logLines(u"CONNECT"_s))
        most = std::max(most, line.section(u"open="_s, 1).toInt());
    return most;
}

QStringList SmtpServer::mailModes() const
{
    QStringList modes;
    for (const QString &line : logLines(u"MAIL"_s))
        modes.append(line.section(u' ', 2, 2));
    return modes;
}

QString SmtpServer::errorOutput() const
{
    return QString::fromUtf8(readFile(m_folder.filePath(u"stderr.txt"_s))).trimmed();
}

// Must succeed before certFile() and keyFile() are handed out, as those only name the paths.
testing::AssertionResult TestCertificate::create()
{
    if (!m_folder.isValid())
        return testing::AssertionFailure() << "no temporary folder for the certificate";
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                   u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, keyFile(),
                   u"-out"_s, certFile()});
    // The wait is false also when openssl is not found; errorString() then explains what its empty
    // output cannot.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        return testing::AssertionFailure()
            << "openssl could not make the test certificate (" << openssl.errorString().toStdString()
            << "): " << openssl.readAll().toStdString();
    }
    return testing::AssertionSuccess();
}

QString TestCertificate::certFile() const
{
    return m_folder.filePath(u"cert.pem"_s);
}

QString TestCertificate::keyFile() const
{
    return m_folder.filePath(u"key.pem"_s);
}

QStringList SmtpServer::mailOptions() const
{
    QStringList options;
    // Without an end index section() runs to the end of the line, so several options stay together
    // in one string, one per OPTIONS line.
    for (const QString &line : logLines(u"OPTIONS"_s))
        options.append(line.section(u' ', 2));
    return options;
}

QStringList SmtpServer::ehloNames() const
{
    QStringList names;
    // The names from EHLO come first and those from HELO after them, so the list is not in log
    // order when a client used both.
    for (const QString &line : logLines(u"EHLO"_s) + logLines(u"HELO"_s))
        names.append(line.section(u' ', 2));
    return names;
}

QStringList SmtpServer::authMechanisms() const
{
    QStringList names;
    for (const QString &line : logLines(u"AUTH"_s))
        names.append(line.section(u' ', 2));
    return names;
}

QStringList SmtpServer::tokenLogins() const
{
    QStringList results;
    // One result per TOKEN line, in log order; the words after the third are left out.
    for (const QString &line : logLines(u"TOKEN"_s))
        results.append(line.section(u' ', 2, 2));
    return results;
}

int SmtpServer::quitCount() const
{
    return int(logLines(u"QUIT"_s).size());
}

int SmtpServer::injectionCount() const
{
    return int(logLines(u"INJECT"_s).size());
}

bool SmtpServer::holdingReply() const
{
    // A single HOLD line in the log is enough, so this can be polled while the client still waits
    // for its reply.
    return !logLines(u"HOLD"_s).isEmpty();
}

// Reaches the script by a signal instead of an SMTP connection, so call it only while the server
// process is running.
void SmtpServer::releaseHeldReply()
{
    ::kill(pid_t(m_process.processId()), SIGUSR1);
}
