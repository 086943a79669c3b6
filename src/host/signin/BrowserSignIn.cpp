/*
 * Drives one sign-in from opening the provider's page to a single finished() signal. start()
 * listens on a loopback port and builds the authorization URL; the redirect comes back through
 * answerBrowser() or acceptRedirect(), and both hand it to takeRedirect(), which checks it and
 * posts the code to the token endpoint. m_exchanging marks the time that request is under way and
 * m_done the time after the end, so a second redirect starts no second exchange. Every ending goes
 * through finish(), and m_done is never reset, so another sign-in needs a new object.
 */
#include "BrowserSignIn.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace host::signin {
namespace {

constexpr qsizetype longestRequest = 16 * 1024;

QByteArray page(int code, const QString &text)
{
    // Escaped because the text can carry the provider's error description from the redirect.
    // Encoded before it is measured, as Content-Length counts bytes: an é is one character but two
    // bytes.
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Corvane</title></head>"
                            "<body><p>"
        + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    return "HTTP/1.1 " + QByteArray::number(code) + (code == 200 ? " OK" : " Bad Request")
        + "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}   // namespace

BrowserSignIn::BrowserSignIn(OAuthProvider provider, Opener opener, QObject *parent)
    : QObject(parent),
      m_provider(std::move(provider)),
      m_opener(std::move(opener)),
      m_endpoint(std::make_unique<TokenEndpoint>(m_provider))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish({SignInResult::Outcome::TimedOut,
                {},
                u"The sign-in with %1 timed out: no answer came from the browser."_s.arg(m_provider.name())});
    });
}

BrowserSignIn::~BrowserSignIn() = default;

bool BrowserSignIn::start(const QString &loginHint, int timeoutMs)
{
    // finished() is emitted here before start() returns, so the caller must have connected to it
    // already.
    if (const QString missing = m_provider.missing(); !missing.isEmpty()) {
        finish({SignInResult::Outcome::Failed, {}, missing});
        return false;
    }
    m_server = new QTcpServer(this);
    // The loopback address, not "localhost": no other machine can send the code here, and no
    // name lookup can point it elsewhere.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        finish({SignInResult::Outcome::Failed,
                {},
                u"No port on 127.0.0.1 for the browser's answer: %1"_s.arg(m_server->errorString())});
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answerBrowser(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 above let the system choose, so the address is known only once listening has begun.
    m_redirectUri = u"http://127.0.0.1:%1/"_s.arg(m_server->serverPort());
    // Both are kept for later: the verifier goes out with the code, and takeRedirect() compares
    // the state. The URL carries just the challenge that belongs to the verifier.
    m_pkce = Pkce::generate();
    m_state = randomToken(16);

    QUrlQuery query;
    query.addQueryItem(u"response_type"_s, u"code"_s);
    query.addQueryItem(u"client_id"_s, m_provider.clientId);
    query.addQueryItem(u"redirect_uri"_s, m_redirectUri);
    query.addQueryItem(u"scope"_s, m_provider.scopes.join(u' '));
    query.addQueryItem(u"state"_s, m_state);
    query.addQueryItem(u"code_challenge"_s, m_pkce.challenge);
    query.addQueryItem(u"code_challenge_method"_s, u"S256"_s);
    if (m_provider.kind == OAuthProvider::Kind::Google) {
        // Without these Google gives no refresh token, or none again after the first sign-in.
        query.addQueryItem(u"access_type"_s, u"offline"_s);
        query.addQueryItem(u"prompt"_s, u"consent"_s);
    }
    if (!loginHint.isEmpty())
        query.addQueryItem(u"login_hint"_s, loginHint);
    m_authorizationUrl = m_provider.authorizationUrl;
    // An "Other" provider's address may carry items of its own.
    const QString own = m_authorizationUrl.query(QUrl::FullyEncoded);
    const QString items = QString::fromLatin1(formEncode(query));
    // Both halves are already percent-encoded, and strict mode takes them as they are. With "a=1"
    // of its own the query becomes "a=1&response_type=code&...".
    m_authorizationUrl.setQuery(own.isEmpty() ? items : own + u'&' + items, QUrl::StrictMode);

    m_timeout.start(timeoutMs);
    // If the opener fails, the server and the timer keep running, so the user can still open the
    // address by hand.
    return m_opener && m_opener(m_authorizationUrl);
}

void BrowserSignIn::cancel()
{
    finish({SignInResult::Outcome::Cancelled, {}, u"The sign-in was cancelled."_s});
}

void BrowserSignIn::acceptRedirect(const QUrl &redirect)
{
    const QString problem = takeRedirect(redirect);
    // While a code is being exchanged, another redirect also gets a message back, but it must not
    // end the sign-in that is under way.
    if (!problem.isEmpty() && !m_exchanging)
        finish({SignInResult::Outcome::Refused, {}, problem});
}

void BrowserSignIn::answerBrowser(QTcpSocket *socket)
{
    if (socket->bytesAvailable() > longestRequest) {
        socket->write(page(400, u"The request is too long."_s));
        socket->disconnectFromHost();
        return;
    }
    // The request line may arrive in pieces; the next readyRead calls this again.
    if (!socket->canReadLine())
        return;
    // "GET /?code=...&state=... HTTP/1.1": only the request line matters.
    const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
    if (words.size() != 3 || words[0] != "GET") {
        socket->write(page(400, u"This address only takes the browser's sign-in answer."_s));
        socket->disconnectFromHost();
        return;
    }
    const QUrl target = QUrl(m_redirectUri).resolved(QUrl::fromEncoded(words[1]));
    if (target.path() != u"/"_s) {   // a favicon or the like
        socket->write(page(404, u"Not here."_s));
        socket->disconnectFromHost();
        return;
    }
    // The browser is answered once the code is swapped, so its page says how it ended.
    m_browser = socket;
    const QString problem = takeRedirect(target);
    if (!problem.isEmpty() && !m_exchanging)
        finish({SignInResult::Outcome::Refused, {}, problem});
}

// Returns an empty string once the code has been posted, otherwise the reason it was not; ending
// the sign-in is left to the caller.
QString BrowserSignIn::takeRedirect(const QUrl &redirect)
{
    if (m_done || m_exchanging)
        return u"This sign-in has already ended."_s;
    const QUrlQuery query(redirect);
    // A redirect whose state is not ours was not asked for by this sign-in: a page elsewhere
    // may try to slip its own code in.
    if (query.queryItemValue(u"state"_s, QUrl::FullyDecoded) != m_state)
        return u"The answer does not belong to this sign-in (its state differs); nothing was signed in."_s;
    // Read after the state check, so an error counts only when it belongs to this sign-in.
    if (const QString error = query.queryItemValue(u"error"_s, QUrl::FullyDecoded); !error.isEmpty()) {
        const QString description = query.queryItemValue(u"error_description"_s, QUrl::FullyDecoded);
        return u"%1 refused the sign-in: %2"_s.arg(m_provider.name(),
                                                   description.isEmpty() ? error : error + u": "_s + description);
    }
    const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    if (code.isEmpty())
        return u"The answer holds no authorization code."_s;
    // Set before the post, so that a reloaded page cannot spend the one-time code twice.
    m_exchanging = true;
    m_endpoint->post(m_provider.tokenUrl, m_endpoint->codeForm(code, m_redirectUri, m_pkce.verifier),
                     [this](const TokenReply &reply) {
                         // The reply may come after a timeout or cancel(); finish() then ignores
                         // it.
                         m_exchanging = false;
                         if (!reply.ok() || reply.accessToken.isEmpty()) {
                             finish(
                                 {SignInResult::Outcome::Refused,
                                  {},
                                  u"%1 did not give a token for the code: %2"_s.arg(m_provider.name(), reply.message)});
                         } else if (reply.refreshToken.isEmpty()) {
                             // An access token alone is not enough: it runs out and could not be
                             // renewed.
                             finish({SignInResult::Outcome::Refused,
                                     {},
                                     u"%1 gave no refresh token: the app registration must allow offline "
                                     "access."_s.arg(m_provider.name())});
                         } else {
                             finish({SignInResult::Outcome::SignedIn, reply, {}});
                         }
                     });
    return {};
}

BrowserSignIn::Opener commandOpener(const QString &command)
{
    return [words = QProcess::splitCommand(command)](const QUrl &url) {
        if (words.isEmpty())
            return false;
        // The URL is an argument of its own and no shell sees it, so its & signs need no quoting:
        // "browser --new-window" runs browser with --new-window and then the URL.
        return QProcess::startDetached(words.first(), words.mid(1) << url.toString(QUrl::FullyEncoded));
    };
}

QString browserCommandSetting()
{
    return qEnvironmentVariable("CORVANE_BROWSER").trimmed();
}

void BrowserSignIn::finish(SignInResult result)
{
    if (m_done)
        return;
    // Set before the signal goes out, so a slot that calls cancel() does not cause a second one.
    m_done = true;
    m_timeout.stop();
    // Null when the redirect was pasted, when none came, or when the browser's socket is already
    // gone.
    if (m_browser) {
        const bool signedIn = result.outcome == SignInResult::Outcome::SignedIn;
        m_browser->write(
            page(signedIn ? 200 : 400,
                 signedIn ? u"Signed in. You may close this window and return to Corvane."_s : result.message));
        m_browser->disconnectFromHost();
    }
    if (m_server)
        m_server->close();
    emit finished(result);
}

}   // namespace host::signin
