#pragma once

#include "OAuthProvider.h"
#include "TokenEndpoint.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;

namespace host::signin {

// How a sign-in ended.
struct SignInResult {
    enum class Outcome { SignedIn, Cancelled, TimedOut, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    TokenReply tokens;   // SignedIn: the access and refresh tokens and who signed in
    QString message;     // otherwise: what happened, for the user
};

// The authorization code grant with PKCE (S256) through the user's browser, with the redirect
// to a loopback address of this machine (http://127.0.0.1:<free port>/, RFC 8252). The browser
// is opened through `opener`; where no browser can reach this machine (over SSH) the address
// the browser was sent to can be pasted back with acceptRedirect(). Asynchronous: finished()
// comes once, on this object's thread.
class BrowserSignIn : public QObject
{
    Q_OBJECT

public:
    // Opens the address in a browser; false when it could not be handed to one.
    using Opener = std::function<bool(const QUrl &url)>;

    BrowserSignIn(OAuthProvider provider, Opener opener, QObject *parent = nullptr);
    ~BrowserSignIn() override;

    // loginHint: the address the user gave, so the provider asks for that account.
    // Listens, opens the browser and waits up to `timeoutMs` for the redirect. False when no
    // browser took the address: the caller shows authorizationUrl() for the user to open
    // elsewhere (finished() has come already if the sign-in could not start at all).
    bool start(const QString &loginHint = {}, int timeoutMs = 5 * 60 * 1000);
    void cancel();
    // The address the browser was sent to, copied from its address bar.
    void acceptRedirect(const QUrl &redirect);

    QUrl authorizationUrl() const { return m_authorizationUrl; }
    QString redirectUri() const { return m_redirectUri; }

signals:
    void finished(const host::signin::SignInResult &result);

private:
    void answerBrowser(QTcpSocket *socket);
    // Checks the redirect's state, then swaps its code; the message is shown in the browser.
    QString takeRedirect(const QUrl &redirect);
    void finish(SignInResult result);

    OAuthProvider m_provider;
    Opener m_opener;
    std::unique_ptr<TokenEndpoint> m_endpoint;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_browser;   // the browser that brought the redirect, waiting for its page
    QTimer m_timeout;
    Pkce m_pkce;
    QString m_state;
    QString m_redirectUri;
    QUrl m_authorizationUrl;
    bool m_exchanging = false;
    bool m_done = false;
};

// An opener that runs `command URL` (the command split as a shell would, without a shell);
// false when the program could not be started.
BrowserSignIn::Opener commandOpener(const QString &command);
// The browser command the user or a test named in CORVANE_BROWSER; empty: none named.
QString browserCommandSetting();

}   // namespace host::signin
