// The SMTP client signing in with OAuth 2.0 tokens against the SMTP fixture, which accepts only
// the access token the test authorization server issued last.
#include "FakeClock.h"
#include "OAuthServer.h"
#include "SmtpServer.h"
#include "host/local/SmtpTransport.h"
#include "host/signin/AccessTokens.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using host::local::SmtpTransport;
using host::local::SubmitResult;
using host::signin::AccessTokens;
using Status = SubmitResult::Status;

namespace {

const host::local::Envelope envelope{u"ann@example.org"_s, {u"bob@example.org"_s}};
const QByteArray message = "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: Hi\r\n\r\nHello.\r\n";

// Joins the authorization server, the SMTP server and the client's tokens. A test calls start()
// first, then builds its transport from settings(), which needs the running server's address and
// the tokens.
class SmtpSignIn : public testing::Test
{
protected:
    // The authorization server, a first sign-in, and an SMTP server offering `mechanisms`.
    void start(const QString &mechanisms)
    {
        ASSERT_TRUE(m_oauth.start());
        host::signin::TokenEndpoint endpoint(m_oauth.provider());
        // The device flow gets the first tokens without a browser. The order is fixed: the poll
        // sends the device_code that this first answer returns.
        const auto code = endpoint.postAndWait(endpoint.provider().deviceUrl, endpoint.deviceCodeForm());
        const auto first = endpoint.postAndWait(endpoint.provider().tokenUrl,
                                                endpoint.devicePollForm(code.json.value(u"device_code"_s).toString()));
        ASSERT_TRUE(first.ok());
        m_tokens = std::make_shared<AccessTokens>(m_oauth.provider(), first.refreshToken, m_clock,
                                                  AccessTokens::Rotated{});
        // With the first access token handed over, the first login needs no renewal. The tests
        // that expect exactly one refresh_token grant count on this.
        m_tokens->setAccessToken(first.accessToken, first.expiresIn);
        // Started last, because it reads the accepted tokens from the file of the authorization
        // server started above.
        ASSERT_TRUE(m_smtp.start({.authUser = u"ann@example.org"_s,
                                  .authMechanisms = mechanisms,
                                  .oauthTokensFile = m_oauth.accessTokensFile()}));
    }

    host::local::TransportSettings settings() const
    {
        host::local::TransportSettings settings;
        settings.url = m_smtp.url();
        settings.userName = u"ann@example.org"_s;
        // Asking for a password fails the test at once, so falling back to PLAIN or LOGIN cannot
        // go unnoticed.
        settings.password = [] {
            ADD_FAILURE() << "a signed-in account was asked for a password";
            return QString();
        };
        settings.accessTokens = m_tokens;
        return settings;
    }

    OAuthServer m_oauth;
    SmtpServer m_smtp;
    // Tests advance this clock after start() and the tokens must notice, so it is declared before
    // m_tokens and outlives the fixture's hold on them.
    FakeClock m_clock;
    std::shared_ptr<AccessTokens> m_tokens;
};

}   // namespace

TEST_F(SmtpSignIn, SendsAMailingSignedInWithXoauth2)
{
    start(u"PLAIN XOAUTH2"_s);
    SmtpTransport transport(settings());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(transport.submit(envelope, message).status, Status::Accepted);
    EXPECT_EQ(m_smtp.messages().size(), 3);
    // One entry for three messages: the connection stays open, so the client signs in only once.
    EXPECT_EQ(m_smtp.authMechanisms(), QStringList{u"XOAUTH2"_s});   // never PLAIN with a token
    EXPECT_EQ(m_smtp.tokenLogins(), QStringList{u"accepted"_s});
}

TEST_F(SmtpSignIn, PrefersOauthBearerWhereTheServerOffersIt)
{
    // XOAUTH2 is listed first, so a client that simply took the first mechanism offered would fail
    // here.
    start(u"XOAUTH2 OAUTHBEARER"_s);
    SmtpTransport transport(settings());
    EXPECT_EQ(transport.submit(envelope, message).status, Status::Accepted);
    EXPECT_EQ(m_smtp.authMechanisms(), QStringList{u"OAUTHBEARER"_s});
}

TEST_F(SmtpSignIn, ARefusedTokenIsRenewedOnceAndTheLoginTriedAgain)
{
    start(u"XOAUTH2"_s);
    SmtpTransport transport(settings());
    ASSERT_EQ(transport.submit(envelope, message).status, Status::Accepted);
    // Tokens are checked only at login, so without a new connection the ended token would never be
    // presented.
    transport.closeConnection();
    ASSERT_TRUE(m_oauth.expireAccessToken());   // the provider ended it early; the client does not know

    const SubmitResult result = transport.submit(envelope, message);
    EXPECT_EQ(result.status, Status::Accepted) << result.reply.toStdString();
    // The first login, then the old token refused on the new connection, then the renewed one
    // accepted within the same submit().
    EXPECT_EQ(m_smtp.tokenLogins(), (QStringList{u"accepted"_s, u"refused"_s, u"accepted"_s}));
    EXPECT_EQ(m_oauth.grants().count(u"refresh_token"_s), 1);
    EXPECT_EQ(m_smtp.messages().size(), 2);
}

TEST_F(SmtpSignIn, ATokenRunningOutMidMailingIsRenewedBeforeTheServerRefusesIt)
{
    start(u"XOAUTH2"_s);
    SmtpTransport transport(settings());
    ASSERT_EQ(transport.submit(envelope, message).status, Status::Accepted);
    // An hour later the connection was dropped in between; the token would expire within
    // the renewal margin, so the new connection signs in with a new one straight away.
    m_clock.advance(3600 - AccessTokens::renewAheadSeconds + 1);
    // Of a lifetime of 3600 seconds, renewAheadSeconds - 1 are left, one second inside the margin.
    transport.closeConnection();
    EXPECT_EQ(transport.submit(envelope, message).status, Status::Accepted);
    EXPECT_EQ(m_smtp.tokenLogins(), (QStringList{u"accepted"_s, u"accepted"_s}));   // none refused
    // The provider has not ended the old token, so the server would still accept it; this count is
    // what proves the renewal.
    EXPECT_EQ(m_oauth.grants().count(u"refresh_token"_s), 1);
}

TEST_F(SmtpSignIn, ARevokedSignInIsAnAccountFailureThatAsksToSignInAgain)
{
    start(u"XOAUTH2"_s);
    // Ending the access token makes the server refuse the login; revoking then makes the renewal
    // fail. The client's clock has not moved, so it still tries the old token first.
    ASSERT_TRUE(m_oauth.expireAccessToken());
    ASSERT_TRUE(m_oauth.revoke());
    SmtpTransport transport(settings());
    const SubmitResult result = transport.submit(envelope, message);
    // The account is paused as for a wrong password: no message is at fault.
    EXPECT_EQ(result.status, Status::AuthenticationFailure);
    EXPECT_TRUE(result.reply.contains(u"sign in again"_s)) << result.reply.toStdString();
    EXPECT_TRUE(m_smtp.messages().isEmpty());
    EXPECT_EQ(m_smtp.tokenLogins(), QStringList{u"refused"_s});   // tried once, not again
}

TEST_F(SmtpSignIn, AServerWithoutTokenMechanismsSaysSo)
{
    start(u"PLAIN LOGIN"_s);
    SmtpTransport transport(settings());
    const SubmitResult result = transport.submit(envelope, message);
    EXPECT_EQ(result.status, Status::AuthenticationFailure);
    // The reply names both sides: the token mechanisms the client can use and, below, those the
    // server offered.
    EXPECT_TRUE(result.reply.contains(u"OAUTHBEARER, XOAUTH2"_s)) << result.reply.toStdString();
    EXPECT_TRUE(result.reply.contains(u"PLAIN"_s));
}

namespace {

struct CheckCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    bool tls;
    QString user;   // empty: no AUTH asked for
    QString password;
    Status status;
};

class TestTheConnection : public testing::TestWithParam<CheckCase>
{};

}   // namespace

TEST_P(TestTheConnection, SaysWhatTheServerOffersAndWhetherTheSignInWorksWithoutSending)
{
    const CheckCase &c = GetParam();
    TestCertificate certificate;
    ASSERT_TRUE(certificate.create());
    SmtpServer server;
    SmtpServer::Options options;
    if (c.tls) {
        options.certFile = certificate.certFile();
        options.keyFile = certificate.keyFile();
    }
    // An empty user leaves the server without a login to offer. Otherwise it expects sender with
    // the password "right", so the case's own password decides the result.
    options.authUser = c.user.isEmpty() ? QString() : u"sender"_s;
    options.authPassword = u"right"_s;
    ASSERT_TRUE(server.start(options));

    host::local::TransportSettings settings;
    settings.url = server.url();
    settings.trustedCertificates = certificate.certFile();
    settings.userName = c.user;
    // The callback keeps its own copy of the password and does not depend on the case.
    settings.password = [password = c.password] { return password; };
    SmtpTransport transport(settings);
    const host::local::AccountCheck check = transport.checkAccount();

    // Must stop the test when empty, since the lines below read through it. The offer is expected
    // even with a wrong password, because the server lists its abilities before the login.
    ASSERT_TRUE(check.offer.has_value());
    EXPECT_EQ(check.offer->tls, c.tls);
    EXPECT_TRUE(check.offer->pipelining);
    // PLAIN must be offered exactly when the case has a user.
    EXPECT_EQ(check.offer->authMechanisms.contains(u"PLAIN"_s), !c.user.isEmpty());
    EXPECT_EQ(check.result.status, c.status) << check.result.reply.toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, TestTheConnection,
    testing::Values(CheckCase{"plain_no_auth", false, {}, {}, Status::Accepted},
                    CheckCase{"starttls_and_auth", true, u"sender"_s, u"right"_s, Status::Accepted},
                    CheckCase{"wrong_password", true, u"sender"_s, u"wrong"_s, Status::AuthenticationFailure}),
    [](const testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST(TestTheConnectionWithoutServer, SaysThatNothingAnswered)
{
    host::local::TransportSettings settings;
    // Relies on nothing listening on port 9 of the local machine. With no answer there is no offer
    // to show, and the failure counts as transient, not as a wrong login.
    settings.url = u"smtp://127.0.0.1:9"_s;
    SmtpTransport transport(settings);
    const host::local::AccountCheck check = transport.checkAccount();
    EXPECT_FALSE(check.offer.has_value());
    EXPECT_EQ(check.result.status, Status::TransientFailure);
}

TEST_F(SmtpSignIn, TestTheConnectionSignsInWithTheToken)
{
    start(u"XOAUTH2"_s);
    SmtpTransport transport(settings());
    const host::local::AccountCheck check = transport.checkAccount();
    EXPECT_EQ(check.result.status, Status::Accepted) << check.result.reply.toStdString();
    EXPECT_EQ(check.offer->authMechanisms, QStringList{u"XOAUTH2"_s});
    // The check really signs in, once, with the token start() handed over, yet leaves no message
    // behind.
    EXPECT_EQ(m_smtp.tokenLogins(), QStringList{u"accepted"_s});
    EXPECT_TRUE(m_smtp.messages().isEmpty());
}
