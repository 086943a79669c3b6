/*
 * Runs a Python authorization server as a child process and lets a test steer and inspect it.
 * start() turns the options into command-line arguments and takes the port from the line the
 * script prints when it is ready; url(), and with it provider() and the control requests, depends
 * on that port. Commands go to the server as HTTP posts, while the inspecting methods read files
 * in the temporary folder, whose path the script got as an argument. These readers return empty
 * results when their file cannot be opened.
 */
#include "OAuthServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString python = u"/usr/bin/python3"_s;
constexpr int startSeconds = 20;

// One HTTP/1.0 exchange with a server on 127.0.0.1; the whole answer, head and body.
QByteArray exchange(const QUrl &url, const QByteArray &method, const QByteArray &body = {})
{
    // An empty answer means that no connection was made within 10 s.
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.0\r\nHost: "
                 + url.host().toLatin1() + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // An HTTP/1.0 server marks the end of its answer by closing the connection, so this reads
    // until then and parses no length. 10 s of silence also ends it, with what has come so far.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    // Bytes that arrived together with the close are still in the buffer after the loop.
    return answer + socket.readAll();
}

}   // namespace

OAuthServer::~OAuthServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Ends the script before m_folder, where its files are, is destroyed; if it has not gone after
    // 5 s it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

testing::AssertionResult OAuthServer::start(const Options &options)
{
    if (!m_folder.isValid())
        return testing::AssertionFailure() << "no temporary folder for the authorization server";
    QStringList arguments{QStringLiteral(MM_OAUTH_SERVER_SCRIPT),
                          u"0"_s,
                          m_folder.path(),
                          u"--client-id"_s,
                          clientId(),
                          u"--account"_s,
                          options.account,
                          u"--lifetime"_s,
                          QString::number(options.tokenLifetimeSeconds),
                          u"--interval"_s,
                          QString::number(options.deviceInterval)};
    // Each switch is passed only when set, so default options leave the script to its normal
    // behaviour.
    if (options.deny)
        arguments << u"--deny"_s;
    if (options.wrongState)
        arguments << u"--wrong-state"_s;
    if (options.noRotation)
        arguments << u"--no-rotation"_s;
    if (!options.deviceScript.isEmpty())
        arguments << u"--device-script"_s << options.deviceScript.join(u',');
    // Error output goes to a file, so it neither mixes with the READY line on standard output nor
    // needs a reader while the server runs.
    m_process.setStandardErrorFile(m_folder.filePath(u"stderr.txt"_s));
    m_process.start(python, arguments);
    const QDeadlineTimer deadline(qint64{startSeconds} * 1000);
    QByteArray output;
    // The line can arrive in pieces, so output is collected up to the first line break. A timeout,
    // a script that has ended and a failed wait all take the same way out, with the script's error
    // output as the reason.
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning
            || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            QFile errors(m_folder.filePath(u"stderr.txt"_s));
            errors.open(QIODevice::ReadOnly);
            return testing::AssertionFailure()
                << "the authorization server did not report READY: " << errors.readAll().toStdString();
        }
        output += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> words = output.trimmed().split(' ');
    // "READY 40123" gives 40123. Other words, a missing number or one beyond 65535 give 0, which
    // is reported as a failure below.
    m_port = words.size() == 2 && words[0] == "READY" ? words[1].toUShort() : 0;
    if (m_port == 0)
        return testing::AssertionFailure() << "the authorization server said " << output.toStdString();
    return testing::AssertionSuccess();
}

QString OAuthServer::url(const QString &path) const
{
    // The path goes in last, so a percent escape in it, such as %20, is not mistaken for a marker
    // by a later arg().
    return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path);
}

// Call it after start(): the three addresses contain the port and are fixed when the provider is
// made.
host::signin::OAuthProvider OAuthServer::provider() const
{
    host::signin::OAuthProvider provider;
    provider.kind = host::signin::OAuthProvider::Kind::Other;
    provider.authorizationUrl = QUrl(url(u"/authorize"_s));
    provider.tokenUrl = QUrl(url(u"/token"_s));
    provider.deviceUrl = QUrl(url(u"/devicecode"_s));
    provider.scopes = {u"smtp"_s, u"offline_access"_s};
    provider.clientId = clientId();
    return provider;
}

QString OAuthServer::accessTokensFile() const
{
    return m_folder.filePath(u"access-tokens.json"_s);
}

QString OAuthServer::currentAccessToken() const
{
    QFile file(accessTokensFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray tokens = QJsonDocument::fromJson(file.readAll()).array();
    // The first entry of the array counts as the current token; a file that is not a JSON array
    // reads as an empty one and gives an empty string.
    return tokens.isEmpty() ? QString() : tokens.first().toObject().value(u"token"_s).toString();
}

testing::AssertionResult OAuthServer::control(const QString &path)
{
    const QByteArray answer = exchange(QUrl(url(path)), "POST");
    // A failed connection leaves the answer empty, which fails this test as well.
    if (!answer.startsWith("HTTP/1.0 200"))
        return testing::AssertionFailure() << path.toStdString() << " answered " << answer.toStdString();
    return testing::AssertionSuccess();
}

testing::AssertionResult OAuthServer::revoke()
{
    return control(u"/control/revoke"_s);
}

testing::AssertionResult OAuthServer::expireAccessToken()
{
    return control(u"/control/expire"_s);
}

QList<QJsonObject> OAuthServer::requests() const
{
    QFile file(m_folder.filePath(u"requests.log"_s));
    QList<QJsonObject> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // The log holds one JSON object per line. The line break at its end yields an empty last
    // piece, which is skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

QStringList OAuthServer::issuedTokens() const
{
    QFile file(m_folder.filePath(u"issued.log"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList OAuthServer::grants() const
{
    QStringList result;
    for (const QJsonObject &request : requests()) {
        // Requests to other paths, such as /authorize, carry no grant type. The result keeps the
        // order of the log.
        if (request.value(u"path"_s).toString() == u"/token"_s)
            result.append(request.value(u"form"_s).toObject().value(u"grant_type"_s).toString());
    }
    return result;
}

QString testBrowserCommand()
{
    return QStringLiteral(MM_TEST_BROWSER_SCRIPT);
}
