// A mailing signed in with OAuth 2.0 through the real store and delivery service: the first
// sign-in in the (test) browser, copies sent with XOAUTH2 to the SMTP fixture that takes only
// the authorization server's current access token, a token running out in the middle, a
// revoked sign-in; and no file or log line holding a token.
#include "FakeClock.h"
#include "HostSettings.h"
#include "OAuthServer.h"
#include "SignInSession.h"
#include "SmtpServer.h"
#include "cli/MailingSession.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalMailItem.h"
#include "host/local/Maildir.h"
#include "host/signin/BrowserSignIn.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;
using host::signin::AccessTokens;

namespace {

// Every message the program logs while it lives, of any category.
class AllMessages
{
public:
    AllMessages() { m_previous = qInstallMessageHandler(&record); }
    ~AllMessages() { qInstallMessageHandler(m_previous); }
    static QStringList messages()
    {
        const std::lock_guard lock(s_mutex);
        return s_messages;
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        const std::lock_guard lock(s_mutex);
        s_messages.append(message);
    }
    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_messages;
};

// The progress of the send engine; calls `atRow` once, when the copy of that row was handed over.
struct RowHook final : sending::Progress {
    int atRow = 0;
    std::function<void()> hook;
    void setText(const QString &) override {}
    void setDetail(const QString &) override {}
    void setMaximum(int) override {}
    int maximum() const override { return 0; }
    void setValue(int value) override
    {
        if (value == atRow && hook)
            std::exchange(hook, {})();
    }
    bool stopRequested() const override { return false; }
};

constexpr int rowCount = 12;

class SignedInMailing : public testing::Test
{
protected:
    void SetUp() override
    {
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_oauth.start());
        ASSERT_TRUE(m_smtp.start({.authUser = u"ann@example.org"_s,
                                  .authMechanisms = u"PLAIN XOAUTH2"_s,
                                  .oauthTokensFile = m_oauth.accessTokensFile()}));
        m_settings.storeRoot = m_dir.filePath(u"store"_s);
        m_settings.transport = m_smtp.url();
        m_settings.identityName = u"Ann"_s;
        m_settings.identityAddress = u"ann@example.org"_s;
        m_settings.signIn = u"Other"_s;
        m_settings.oauthClientId = OAuthServer::clientId();
        m_settings.oauthAuthorizationUrl = m_oauth.url(u"/authorize"_s);
        m_settings.oauthTokenUrl = m_oauth.url(u"/token"_s);
        m_settings.oauthScopes = u"smtp offline_access"_s;
    }

    void TearDown() override
    {
        if (m_inKeyring)   // a desktop's keyring keeps no test entry
            (void)m_signIn.forget(m_settings);
    }

    // The first sign-in, through the test browser, kept as the host keeps it; the settings
    // are written as the host writes them.
    void signIn()
    {
        host::signin::BrowserSignIn browser(*app::signInProvider(m_settings),
                                            host::signin::commandOpener(testBrowserCommand()));
        host::signin::SignInResult result;
        QEventLoop loop;
        QObject::connect(&browser, &host::signin::BrowserSignIn::finished, &loop,
                         [&](const host::signin::SignInResult &finished) {
                             result = finished;
                             loop.quit();
                         });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        browser.start(m_settings.identityAddress);
        loop.exec();
        ASSERT_EQ(result.outcome, host::signin::SignInResult::Outcome::SignedIn) << result.message.toStdString();
        m_settings.smtpUser = result.tokens.account;
        m_inKeyring = m_signIn.keep(m_settings, result.tokens).ok();   // else kept for this session only
        host::local::IniSettingsStore store(m_dir.filePath(u"config"_s));
        ASSERT_TRUE(m_settings.write(store).ok());
        EXPECT_EQ(m_signIn.signedInAs(m_settings), u"ann@example.org"_s);
    }

    // Opens the store and its delivery, signed in with the session's tokens on the test's clock.
    // Every copy goes on a connection of its own, so each signs in with the token of its time.
    std::unique_ptr<cli::MailingSession> openSession()
    {
        cli::SessionSettings session;
        session.storeRoot = m_settings.storeRoot;
        session.transport = app::transportSettings(m_settings);
        session.transport.timeouts.idle = 0;
        session.transport.accessTokens = m_signIn.tokens(m_settings, m_clock, u"in Tools > Settings"_s);
        session.connections = 2;
        session.identity = {m_settings.identityName, m_settings.identityAddress};
        EXPECT_TRUE(session.transport.accessTokens);
        auto opened = cli::MailingSession::open(session);
        EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
        return opened.ok() ? std::move(opened).value() : nullptr;
    }

    // A merged mailing of rowCount rows; returns its run.
    host::RunSummary send(cli::MailingSession &session, RowHook &progress)
    {
        sending::SendRequest request;
        request.mode = sending::SendRequest::Mode::Merged;
        request.list.headers = {u"EMail"_s, u"Name"_s};
        QList<int> rows;
        for (int i = 1; i <= rowCount; ++i) {
            request.list.rows.append({u"r%1@example.org"_s.arg(i), u"Person %1"_s.arg(i)});
            rows.append(i);
        }
        auto run = session.runs().createRun(u"Hello #Name#"_s, request.addresses(), request.toJson());
        EXPECT_TRUE(run.ok());
        auto templ = std::make_shared<host::local::LocalMailItem>();
        templ->setSubject(u"Hello #Name#"_s);
        templ->setBody(u"Dear #Name#"_s);
        const sending::PassResult pass = session.send(templ, request, run.value(), rows, progress);
        EXPECT_TRUE(pass.error.isEmpty()) << pass.error.toStdString();
        EXPECT_EQ(pass.sent, rowCount);
        return run.value();
    }

    // The files under the test's folder (settings, store, its database and logs) that hold `secret`.
    QStringList filesHolding(const QString &secret) const
    {
        QStringList holding;
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8()))
                holding.append(file.fileName());
        }
        return holding;
    }

    int failedCopies() const
    {
        return int(host::local::maildir::messageFiles(m_settings.storeRoot + u"/Failed"_s).size());
    }

    AllMessages m_log;
    QTemporaryDir m_dir;
    OAuthServer m_oauth;
    SmtpServer m_smtp;
    FakeClock m_clock;
    app::SignInSession m_signIn;
    app::HostSettings m_settings;
    bool m_inKeyring = false;
};

}   // namespace

TEST_F(SignedInMailing, SendsWithXoauth2AndRenewsTheTokenThatRunsOutMidMailingWithoutAPause)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto session = openSession();
    ASSERT_TRUE(session);
    RowHook progress;
    progress.atRow = rowCount / 2;
    // Half-way the hour is nearly over: the provider ends the token, and the program's clock
    // says it runs out within the renewal margin.
    progress.hook = [this] {
        m_clock.advance(3600 - AccessTokens::renewAheadSeconds + 1);
        EXPECT_TRUE(m_oauth.expireAccessToken());
    };
    const host::RunSummary run = send(*session, progress);
    ASSERT_TRUE(session->waitForDelivery([] { return true; })) << session->problem().toStdString();

    const host::RunCounts counts = session->runs().counts(run.id);
    EXPECT_EQ(counts.delivered, rowCount);
    EXPECT_EQ(counts.refused + counts.waiting + counts.inDoubt + counts.notSent, 0);
    EXPECT_EQ(failedCopies(), 0);
    EXPECT_TRUE(session->problem().isEmpty()) << session->problem().toStdString();
    EXPECT_EQ(m_smtp.messages().size(), rowCount);
    const QStringList mechanisms = m_smtp.authMechanisms();
    EXPECT_FALSE(mechanisms.isEmpty());
    EXPECT_EQ(mechanisms.count(u"XOAUTH2"_s), mechanisms.size());   // never PLAIN with a token
    // Renewed (once, unless a login raced the provider's end of the old token and was refused:
    // then renewed again and tried again); the last logins signed in with the new token.
    const QStringList grants = m_oauth.grants();
    ASSERT_GE(grants.size(), 2);
    EXPECT_EQ(grants.first(), u"authorization_code"_s);
    EXPECT_EQ(grants.count(u"refresh_token"_s), grants.size() - 1);
    const QStringList logins = m_smtp.tokenLogins();
    ASSERT_FALSE(logins.isEmpty());
    EXPECT_EQ(logins.last(), u"accepted"_s);
    EXPECT_GE(logins.count(u"accepted"_s), 2);
    session.reset();

    // No token, refresh or access, old or rotated, in a file of the store or settings or in the log.
    const QStringList tokens = m_oauth.issuedTokens();
    ASSERT_EQ(tokens.size(), 2 * grants.size());
    for (const QString &token : tokens) {
        EXPECT_EQ(filesHolding(token), QStringList()) << token.toStdString();
        EXPECT_TRUE(AllMessages::messages().filter(token).isEmpty()) << token.toStdString();
    }
}

TEST_F(SignedInMailing, ARevokedSignInPausesTheAccountWithNothingFailedAndAsksToSignInAgain)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Revoked at the provider (password changed) while the access token also ran out.
    ASSERT_TRUE(m_oauth.revoke());
    ASSERT_TRUE(m_oauth.expireAccessToken());
    auto session = openSession();
    ASSERT_TRUE(session);
    RowHook progress;
    const host::RunSummary run = send(*session, progress);
    EXPECT_FALSE(session->waitForDelivery([] { return true; }));

    EXPECT_TRUE(session->problem().contains(u"sign in again"_s)) << session->problem().toStdString();
    EXPECT_TRUE(session->problem().contains(u"in Tools > Settings"_s)) << session->problem().toStdString();
    const host::RunCounts counts = session->runs().counts(run.id);
    EXPECT_EQ(counts.waiting, rowCount);   // kept for when the account is signed in again
    EXPECT_EQ(counts.refused + counts.delivered + counts.inDoubt, 0);
    EXPECT_EQ(failedCopies(), 0);
    EXPECT_TRUE(m_smtp.messages().isEmpty());
    EXPECT_EQ(m_oauth.grants().count(u"refresh_token"_s), 1);   // asked once, not again per copy
    session.reset();
    for (const QString &token : m_oauth.issuedTokens())
        EXPECT_EQ(filesHolding(token), QStringList()) << token.toStdString();
}
