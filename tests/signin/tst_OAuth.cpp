/*
 * Runs the OAuth sign-ins against a local test server: through a browser with a loopback redirect,
 * through a device code, and the later renewal of access tokens. Browser tests go through
 * runSignIn, which starts the sign-in and spins an event loop until finished arrives; device and
 * renewal tests call blocking methods and need no such loop. Time for tokens and device codes
 * comes from a FakeClock that the tests move by hand, so hours pass at once. The server's list of
 * grants shows what was really asked of the token endpoint, which is how the tests prove that
 * something was not asked.
 */
#include "FakeClock.h"
#include "OAuthServer.h"
#include "host/signin/AccessTokens.h"
#include "host/signin/BrowserSignIn.h"
#include "host/signin/DeviceSignIn.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace host::signin;
using namespace Qt::StringLiterals;
using Outcome = SignInResult::Outcome;

namespace {

// Runs a browser sign-in to its end on this thread's event loop.
SignInResult runSignIn(BrowserSignIn &signIn, const std::function<void()> &afterStart = {}, int timeoutMs = 60000)
{
    SignInResult result;
    QEventLoop loop;
    // Connected before start(), because a sign-in can end while start() or afterStart is still
    // running.
    QObject::connect(&signIn, &BrowserSignIn::finished, &loop, [&](const SignInResult &finished) {
        result = finished;
        loop.quit();
    });
    signIn.start(u"ann@example.org"_s, timeoutMs);
    if (afterStart)
        afterStart();
    // A quit() sent before exec() has no effect, so entering the loop with the result already here
    // would wait for the guard for nothing. A result counts as arrived when it has a message or is
    // a success.
    if (!result.message.isEmpty() || result.outcome == Outcome::SignedIn)
        return result;   // it ended before the loop ran
    // A second limit beside the sign-in's own timeout, so a finished signal that never comes fails
    // the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        result.message = u"the test gave up waiting"_s;
        loop.quit();
    });
    guard.start(60000);
    loop.exec();
    return result;
}

class BrowserSignInTest : public testing::Test
{
protected:
    // What the test browser saw on the program's loopback page; waits for the browser to write
    // it (a rename in the folder), up to 30 s.
    QJsonObject browserPage() const
    {
        QFile file(m_browserLog.filePath(u"browser.log"_s));
        // The watcher exists before the first look for the file. In the other order, a file
        // renamed into place between the look and the watch would go unnoticed until the deadline.
        QFileSystemWatcher watcher({m_browserLog.path()});
        QEventLoop wait;
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &wait, &QEventLoop::quit);
        const QDeadlineTimer deadline(30000);
        while (!file.exists() && !deadline.hasExpired()) {
            // Wakes the loop at the deadline if the folder stays unchanged. Any other change in
            // the folder also ends the wait, so the loop looks for the file again and waits for
            // the time that is left.
            QTimer::singleShot(deadline.remainingTime(), &wait, &QEventLoop::quit);
            wait.exec();
        }
        // Without a file the object is empty, and the caller's checks then see status 0 and no
        // text instead of a crash.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    BrowserSignIn::Opener testBrowser()
    {
        // Set in this process's environment, which a browser started from here inherits. It
        // therefore has to be set before the sign-in opens the browser.
        qputenv("TEST_BROWSER_LOG", m_browserLog.filePath(u"browser.log"_s).toLocal8Bit());
        return commandOpener(testBrowserCommand());
    }

    // Each test gets its own fixture, so grants and the browser log never carry over from another
    // test.
    OAuthServer m_server;
    QTemporaryDir m_browserLog;
};

}   // namespace

TEST_F(BrowserSignInTest, SignsInThroughTheBrowserWithPkceAndALoopbackRedirect)
{
    ASSERT_TRUE(m_server.start());
    BrowserSignIn signIn(m_server.provider(), testBrowser());
    const SignInResult result = runSignIn(signIn);

    ASSERT_EQ(result.outcome, Outcome::SignedIn) << result.message.toStdString();
    EXPECT_EQ(result.tokens.account, u"ann@example.org"_s);
    EXPECT_EQ(result.tokens.accessToken, m_server.currentAccessToken());
    EXPECT_FALSE(result.tokens.refreshToken.isEmpty());
    // Only the start is compared, since the port that follows is not fixed by the test.
    EXPECT_TRUE(signIn.redirectUri().startsWith(u"http://127.0.0.1:"_s));
    const QUrlQuery asked(signIn.authorizationUrl());
    EXPECT_EQ(asked.queryItemValue(u"code_challenge_method"_s), u"S256"_s);
    // Asked for fully decoded, so the comparison does not depend on how the "@" was written in the
    // query.
    EXPECT_EQ(asked.queryItemValue(u"login_hint"_s, QUrl::FullyDecoded), u"ann@example.org"_s);
    EXPECT_EQ(m_server.grants(), QStringList{u"authorization_code"_s});

    // The browser writes its log in its own time, possibly after the sign-in has already ended
    // here, so browserPage waits for it.
    const QJsonObject page = browserPage();
    EXPECT_EQ(page.value(u"status"_s).toInt(), 200);
    EXPECT_TRUE(page.value(u"text"_s).toString().contains(u"Signed in"_s));
}

TEST_F(BrowserSignInTest, RefusesARedirectWhoseStateIsNotItsOwnAndSwapsNoCode)
{
    ASSERT_TRUE(m_server.start({.wrongState = true}));
    BrowserSignIn signIn(m_server.provider(), testBrowser());
    const SignInResult result = runSignIn(signIn);

    EXPECT_EQ(result.outcome, Outcome::Refused);
    EXPECT_TRUE(result.message.contains(u"state"_s)) << result.message.toStdString();
    // No grant at all means the state was compared before the code was sent to the token endpoint.
    // Refusing only afterwards would already have spent the code.
    EXPECT_TRUE(m_server.grants().isEmpty());
}

TEST_F(BrowserSignInTest, SaysWhatTheProviderSaidWhenTheUserRefuses)
{
    ASSERT_TRUE(m_server.start({.deny = true}));
    BrowserSignIn signIn(m_server.provider(), testBrowser());
    const SignInResult result = runSignIn(signIn);

    EXPECT_EQ(result.outcome, Outcome::Refused);
    // access_denied is the standard OAuth error code for a user who says no; the message has to
    // carry it through.
    EXPECT_TRUE(result.message.contains(u"access_denied"_s)) << result.message.toStdString();
}

TEST_F(BrowserSignInTest, TheTokenEndpointRefusesACodeWithAnotherVerifier)
{
    // The code of one sign-in swapped with another sign-in's verifier: the server's PKCE check,
    // which a code stolen from the redirect meets.
    ASSERT_TRUE(m_server.start());
    // Only the challenge of this pair goes to the server. Its verifier is never sent, as the code
    // is later swapped with one from a fresh pair.
    const Pkce mine = Pkce::generate();
    QUrl authorize(m_server.url(u"/authorize"_s));
    // Nothing has to listen here, as the redirect is read and not followed. The same text must go
    // into both the authorization and the code exchange, so that the verifier is the only thing
    // that differs.
    const QString redirect = u"http://127.0.0.1:9/"_s;
    authorize.setQuery(QString::fromLatin1(formEncode(QUrlQuery{{u"client_id"_s, OAuthServer::clientId()},
                                                                {u"redirect_uri"_s, redirect},
                                                                {u"state"_s, u"s"_s},
                                                                {u"code_challenge"_s, mine.challenge},
                                                                {u"code_challenge_method"_s, u"S256"_s}})));
    QNetworkAccessManager network;
    QNetworkRequest request(authorize);
    // With redirects followed, the request would run on to the loopback address and fail. Manual
    // policy leaves the Location header, which holds the code, to be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString code = QUrlQuery(reply->header(QNetworkRequest::LocationHeader).toUrl()).queryItemValue(u"code"_s);
    reply->deleteLater();
    ASSERT_FALSE(code.isEmpty());

    TokenEndpoint endpoint(m_server.provider());
    // With S256 the challenge is a hash of the verifier. The fresh verifier hashes to another
    // value than mine.challenge, so the server has to refuse.
    const TokenReply stolen = endpoint.postAndWait(endpoint.provider().tokenUrl,
                                                   endpoint.codeForm(code, redirect, Pkce::generate().verifier));
    EXPECT_TRUE(stolen.signInAgain());
    EXPECT_TRUE(stolen.message.contains(u"PKCE"_s));
}

TEST_F(BrowserSignInTest, TakesTheRedirectPastedBackWhenNoBrowserRunsHere)
{
    ASSERT_TRUE(m_server.start());
    // The opener reports that no browser could be started. The sign-in must not end on that, but
    // go on waiting for a redirect by another way.
    BrowserSignIn signIn(m_server.provider(), [](const QUrl &) { return false; });
    // This runs after start(), because the authorization address is needed for the request. Its
    // inner loop handles events for the sign-in as well, while the sign-in is still open.
    const SignInResult result = runSignIn(signIn, [&] {
        // The user opened the address on another machine; its browser ended on an address it
        // could not reach, which the user copies back.
        QNetworkAccessManager network;
        QNetworkRequest request(signIn.authorizationUrl());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QUrl landed = reply->header(QNetworkRequest::LocationHeader).toUrl();
        reply->deleteLater();
        // Takes the place of the request the loopback listener would have received; the state and
        // the code are both in this address.
        signIn.acceptRedirect(landed);
    });
    ASSERT_EQ(result.outcome, Outcome::SignedIn) << result.message.toStdString();
    EXPECT_EQ(result.tokens.accessToken, m_server.currentAccessToken());
}

TEST_F(BrowserSignInTest, CancelAndTimeOutEndTheSignInAndCloseTheLoopback)
{
    ASSERT_TRUE(m_server.start());
    {
        BrowserSignIn signIn(m_server.provider(), [](const QUrl &) { return true; });   // a browser nobody uses
        // The zero timer fires once the event loop runs, so cancel meets a sign-in that is truly
        // waiting. Using signIn as the context drops the call if the object is gone.
        const SignInResult result = runSignIn(signIn, [&] { QTimer::singleShot(0, &signIn, &BrowserSignIn::cancel); });
        EXPECT_EQ(result.outcome, Outcome::Cancelled);
        // Nothing listens any more: a late browser gets no answer from this sign-in.
        QTcpSocket late;
        // The sign-in object is still alive here, so a closed port shows that cancel itself shut
        // the listener, not the destructor.
        late.connectToHost(u"127.0.0.1"_s, quint16(QUrl(signIn.redirectUri()).port()));
        EXPECT_FALSE(late.waitForConnected(2000));
    }
    {
        BrowserSignIn signIn(m_server.provider(), [](const QUrl &) { return true; });
        // A timeout of 0 ms runs out at once, although the opener claims success and nobody ever
        // answers.
        EXPECT_EQ(runSignIn(signIn, {}, 0).outcome, Outcome::TimedOut);
    }
    EXPECT_TRUE(m_server.grants().isEmpty());
}

TEST_F(BrowserSignInTest, WithoutAClientIdSaysWhereToSetIt)
{
    // The tenant given here goes into the token address. No client id is set on the provider
    // before the sign-in is started.
    OAuthProvider provider = microsoftProvider(u"organizations"_s);
    EXPECT_EQ(provider.tokenUrl.toString(), u"https://login.microsoftonline.com/organizations/oauth2/v2.0/token"_s);
    BrowserSignIn signIn(provider, [](const QUrl &) { return true; });
    const SignInResult result = runSignIn(signIn);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_TRUE(result.message.contains(u"client id"_s));
}

namespace {

// Starts each test with one valid pair of tokens from the server and an empty list of kept refresh
// tokens.
class AccessTokensTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start({.tokenLifetimeSeconds = 3600}));
        TokenEndpoint endpoint(m_server.provider());
        // A device sign-in is the shortest way to a first pair of tokens.
        const TokenReply code = endpoint.postAndWait(endpoint.provider().deviceUrl, endpoint.deviceCodeForm());
        // The code is polled directly, without DeviceSignIn and its waits; with no script set, the
        // first poll is already granted. A failed ASSERT in SetUp keeps the test body from
        // running.
        m_first = endpoint.postAndWait(endpoint.provider().tokenUrl,
                                       endpoint.devicePollForm(code.json.value(u"device_code"_s).toString()));
        ASSERT_TRUE(m_first.ok()) << m_first.message.toStdString();
    }

    std::unique_ptr<AccessTokens> make()
    {
        // The callback holds a pointer to the fixture, so the returned object must not outlive the
        // test.
        auto tokens = std::make_unique<AccessTokens>(m_server.provider(), m_first.refreshToken, m_clock,
                                                     [this](const QString &rotated) { m_kept.append(rotated); });
        tokens->setAccessToken(m_first.accessToken, m_first.expiresIn);
        return tokens;
    }

    OAuthServer m_server;
    FakeClock m_clock;
    TokenReply m_first;
    QStringList m_kept;   // refresh tokens handed to the keyring
};

}   // namespace

TEST_F(AccessTokensTest, RenewsAheadOfExpiryAndKeepsTheRotatedRefreshToken)
{
    AccessTokens tokens(m_server.provider(), m_first.refreshToken, m_clock,
                        [this](const QString &rotated) { m_kept.append(rotated); });
    tokens.setAccessToken(m_first.accessToken, 3600);

    // Leaves one second more than the margin before expiry, so the old token is still handed out
    // and no refresh is asked for.
    m_clock.advance(3600 - AccessTokens::renewAheadSeconds - 1);
    EXPECT_EQ(tokens.current().token, m_first.accessToken);
    EXPECT_EQ(m_server.grants().count(u"refresh_token"_s), 0);

    // Two seconds on, the remaining time is one second less than the margin. The token itself is
    // still valid, yet current() has to renew it now.
    m_clock.advance(2);   // within the margin: renewed before it runs out
    const AccessToken renewed = tokens.current();
    ASSERT_EQ(renewed.status, AccessToken::Status::Ok) << renewed.message.toStdString();
    EXPECT_NE(renewed.token, m_first.accessToken);
    EXPECT_EQ(renewed.token, m_server.currentAccessToken());
    // The server replaces the refresh token at each renewal, and the new one must reach the
    // callback exactly once. If it were lost, the keyring would keep a token the server no longer
    // takes.
    ASSERT_EQ(m_kept.size(), 1);
    EXPECT_NE(m_kept.first(), m_first.refreshToken);

    // The next renewal spends the rotated token: the first one is no longer valid.
    m_clock.advance(3600);
    EXPECT_EQ(tokens.current().status, AccessToken::Status::Ok);
    EXPECT_EQ(m_kept.size(), 2);
    TokenEndpoint endpoint(m_server.provider());
    // Asks the endpoint directly with the first refresh token, to prove that the second renewal
    // could not have worked with it.
    EXPECT_TRUE(
        endpoint.postAndWait(endpoint.provider().tokenUrl, endpoint.refreshForm(m_first.refreshToken)).signInAgain());
}

TEST_F(AccessTokensTest, ARefusedTokenIsRenewedOnceForEveryConnectionThatSawIt)
{
    const auto tokens = make();
    const QString refused = tokens->current().token;
    ASSERT_TRUE(m_server.expireAccessToken());

    const AccessToken first = tokens->renewAfterRefusal(refused);
    // The refused token is no longer the current one, so the token just renewed is returned
    // without asking the server. Otherwise every connection that saw the refusal would spend
    // another refresh token.
    const AccessToken second = tokens->renewAfterRefusal(refused);   // another connection, same old token
    ASSERT_EQ(first.status, AccessToken::Status::Ok);
    EXPECT_EQ(second.token, first.token);
    EXPECT_EQ(first.token, m_server.currentAccessToken());
    EXPECT_EQ(m_server.grants().count(u"refresh_token"_s), 1);
}

TEST_F(AccessTokensTest, ARevokedRefreshTokenAsksForANewSignInAndStopsAsking)
{
    const auto tokens = make();
    ASSERT_TRUE(m_server.revoke());
    // current() still returns the old token here: the clock has not moved, and a revocation shows
    // only when the server is asked. The renewal then meets it.
    const AccessToken refused = tokens->renewAfterRefusal(tokens->current().token);
    EXPECT_EQ(refused.status, AccessToken::Status::SignInAgain);
    EXPECT_TRUE(refused.message.contains(u"sign in again"_s)) << refused.message.toStdString();
    // The refusal is remembered, so later calls get the same status without a request; the grant
    // count below stays at 1.
    EXPECT_EQ(tokens->current().status, AccessToken::Status::SignInAgain);
    EXPECT_EQ(m_server.grants().count(u"refresh_token"_s), 1);   // not asked again
    EXPECT_TRUE(m_kept.isEmpty());
}

TEST(AccessTokens, AnUnreachableProviderIsATransientFailure)
{
    FakeClock clock;
    OAuthProvider provider;
    provider.clientId = u"c"_s;
    provider.tokenUrl = QUrl(u"http://127.0.0.1:9/token"_s);   // the discard port: nothing listens
    // No access token was set, so current() has to contact the provider at once. The callback may
    // be empty because no renewal succeeds.
    AccessTokens tokens(provider, u"rt"_s, clock, {});
    const AccessToken token = tokens.current();
    // Kept apart from SignInAgain: the refresh token was not refused, so a later attempt can still
    // work without the user.
    EXPECT_EQ(token.status, AccessToken::Status::Unavailable);
    EXPECT_FALSE(token.message.isEmpty());
}

namespace {

// The script lists the errors the server answers to successive polls; when it is used up, the next
// poll is granted. A script of three errors that ends in success therefore needs four waits.
struct DeviceCase {
    const char *name;
    QStringList script;
    Outcome outcome;
    QList<int> waits;   // the seconds waited before each poll
};

class DeviceSignInTest : public testing::TestWithParam<DeviceCase>
{};

}   // namespace

TEST_P(DeviceSignInTest, PollsAtTheIntervalTheProviderAsks)
{
    const DeviceCase &c = GetParam();
    OAuthServer server;
    ASSERT_TRUE(server.start({.deviceScript = c.script, .deviceInterval = 2}));
    FakeClock clock;
    QList<int> waits;
    // Stands in for the real waiting: it notes the seconds, moves the fake clock by as many and
    // returns true to go on. The test thus checks the pauses without spending them.
    DeviceSignIn signIn(server.provider(), clock, [&](int seconds) {
        waits.append(seconds);
        clock.advance(seconds);
        return true;
    });
    const auto code = signIn.begin();
    ASSERT_TRUE(code) << code.error().toStdString();
    EXPECT_EQ(code->userCode, u"WDJB-MJHT"_s);
    const SignInResult result = signIn.poll(*code);
    EXPECT_EQ(result.outcome, c.outcome) << result.message.toStdString();
    // Compared as a whole list, so one poll too many after a final answer fails here as well as a
    // wrong pause.
    EXPECT_EQ(waits, c.waits);
    if (c.outcome == Outcome::SignedIn) {
        EXPECT_EQ(result.tokens.accessToken, server.currentAccessToken());
    }
}

// There is a wait before the very first poll too, so even "agreed at once" shows {2}. After
// slow_down the interval grows by 5 s and stays there: 2, 2, then 7 and again 7. access_denied and
// expired_token end the polling at once, with different outcomes.
INSTANTIATE_TEST_SUITE_P(
    Device, DeviceSignInTest,
    testing::Values(DeviceCase{"agreed at once", {}, Outcome::SignedIn, {2}},
                    DeviceCase{"pending, then slow down",
                               {u"authorization_pending"_s, u"slow_down"_s, u"authorization_pending"_s},
                               Outcome::SignedIn,
                               {2, 2, 7, 7}},
                    DeviceCase{"refused", {u"authorization_pending"_s, u"access_denied"_s}, Outcome::Refused, {2, 2}},
                    DeviceCase{"code expired", {u"expired_token"_s}, Outcome::TimedOut, {2}}),
    [](const testing::TestParamInfo<DeviceCase> &info) {
        std::string name = info.param.name;
        // GoogleTest takes only letters, digits and underscores in these names, so "refused" stays
        // and "pending, then slow down" becomes "pending__then_slow_down". The cast to uchar is
        // needed because isalnum is undefined for negative values.
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(uchar(ch)); }, '_');
        return name;
    });

TEST(DeviceSignIn, StopsWhenTheUserGivesUpAndWhenTheCodeRunsOut)
{
    OAuthServer server;
    // Far more pending answers than the polls made here, so neither sign-in can end by being
    // granted.
    ASSERT_TRUE(server.start({.deviceScript = QStringList(400, u"authorization_pending"_s)}));
    FakeClock clock;
    int polls = 0;
    // Returns true twice and false at the third wait, which means the user gave up. The clock is
    // not moved, so the code cannot have expired instead.
    DeviceSignIn cancelled(server.provider(), clock, [&](int) { return ++polls < 3; });
    const auto code = cancelled.begin();
    ASSERT_TRUE(code);
    EXPECT_EQ(cancelled.poll(*code).outcome, Outcome::Cancelled);

    // Each wait counts as sixty times its length on the fake clock, so the code's lifetime runs
    // out after few polls. The callback never gives up, which leaves expiry as the only way to
    // end.
    DeviceSignIn expiring(server.provider(), clock, [&](int seconds) {
        clock.advance(seconds * 60);   // the user went away
        return true;
    });
    // The code came from the other object's begin(); poll works from the code it is given, so it
    // can be used again here.
    EXPECT_EQ(expiring.poll(*code).outcome, Outcome::TimedOut);
}
