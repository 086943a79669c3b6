/*
 * Runs SmtpTransport::submit() against a scripted SMTP server in another process and compares the
 * SubmitResult with what that server logged. Most tests take one path: start the server with
 * options, build TransportSettings from its URL, submit wireMessage() bytes, then check status,
 * reply text, connection counts and delivered data. The server has to be started before its URL is
 * read, so startServer() comes ahead of settingsFor(). Table tests pair a case struct with a
 * fixture of the same topic and read the row through GetParam(). Tests about long waits put a
 * FakeTimeoutClock into the settings, so minutes pass without real waiting, while eventually()
 * polls the server's log in real time.
 */
#include "FakeClock.h"
#include "QtPrinters.h"
#include "SmtpServer.h"
#include "SubmitResultPrinter.h"
#include "host/local/ServerSizes.h"
#include "host/local/SmtpTransport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>

using host::local::ehloName;
using host::local::Envelope;
using host::local::isLoopbackHost;
using host::local::SmtpTransport;
using host::local::SubmitResult;
using host::local::TransportSettings;
using Status = host::local::SubmitResult::Status;

namespace {

// A message as the sending code hands it over: CR LF line ends, no Bcc header, lines that
// start with a dot (curl stuffs them, the server unstuffs them), 8-bit UTF-8 text.
QByteArray wireMessage(const QByteArray &subject)
{
    // The text is split after \x9f because a hex escape takes every hex digit that follows:
    // "\x9fe" would be read as one character that is out of range. The line holding a single dot
    // is the hardest case for dot stuffing, since sent as it stands it would end the message.
    return "From: Sender <sender@example.org>\r\n"
           "To: ann@example.org\r\n"
           "Cc: bob@example.org\r\n"
           "Subject: "
        + subject
        + "\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: 8bit\r\n"
          "\r\n"
          "Gr\xc3\xbc\xc3\x9f"
          "e\r\n"
          ".\r\n"
          "..two dots\r\n"
          ". dot and space\r\n"
          "last line\r\n";
}

// The message built above also names bob in its Cc header. Tests that find only ann among the
// received recipients therefore show that the envelope decides delivery, not the headers.
const Envelope toAnn{u"sender@example.org"_s, {u"ann@example.org"_s}};

// Reads the server's URL at the moment of the call, so the server must be running by then. User
// name, password, trust and clock keep their defaults, and a test overrides the ones it is about.
// Tests of the standard waiting times assign `{}` over the uniform time-outs set here.
TransportSettings settingsFor(const SmtpServer &server)
{
    TransportSettings settings;
    settings.url = server.url();
    settings.timeouts = host::local::TransportTimeouts::uniform(10);
    return settings;
}

// GoogleTest can stream a std::string but has no readable output for a QString. The text after an
// assertion is built only when that assertion fails, so this costs nothing in a passing run.
std::string shown(const SubmitResult &result)
{
    return result.reply.toStdString();
}

// A test server started with the options a test names; the test fails when it cannot start.
class SmtpTransportTest : public testing::Test
{
protected:
    // A failed ASSERT returns from this helper only, not from the test that called it. Callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a server that is not
    // running.
    void startServer(const SmtpServer::Options &options = {}) { ASSERT_TRUE(m_server.start(options)); }

    // GoogleTest builds a new fixture object for each test, so no test sees the connections or
    // messages of another one.
    SmtpServer m_server;
};

TEST_F(SmtpTransportTest, BccRecipientsGoOnlyIntoTheEnvelopeAndTheBytesArriveUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    SmtpTransport transport(settingsFor(m_server));
    const Envelope envelope{u"bounces@example.org"_s,
                            {u"ann@example.org"_s, u"bob@example.org"_s, u"hidden@example.net"_s}};
    const QByteArray wire = wireMessage("Report");

    const SubmitResult result = transport.submit(envelope, wire);

    ASSERT_EQ(result.status, Status::Accepted) << shown(result);
    const auto received = m_server.messages();
    // Fatal, because the following lines index the first entry. The same pattern guards the other
    // indexed accesses in these tests.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].sender, envelope.sender);
    EXPECT_EQ(received[0].recipients, envelope.recipients);
    // Compares the whole message byte for byte, so dot stuffing, line ends and 8-bit text must all
    // come through the round trip unchanged.
    EXPECT_EQ(received[0].data, wire);
}

TEST_F(SmtpTransportTest, KeepsOneConnectionOpenUntilClosed)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    SmtpTransport transport(settingsFor(m_server));

    // One entry per submit. {1, 0, 0} means that the first message opened the connection and the
    // other two reused it.
    QList<long> newConnections;
    for (const QByteArray subject : {"one", "two", "three"}) {
        const SubmitResult result = transport.submit(toAnn, wireMessage(subject));
        ASSERT_EQ(result.status, Status::Accepted) << shown(result);
        newConnections.append(transport.lastNewConnections());
    }
    EXPECT_EQ(newConnections, (QList<long>{1, 0, 0}));
    EXPECT_EQ(m_server.connectionCount(), 1);
    for (const auto &message : m_server.messages())
        EXPECT_EQ(message.connection, 1);

    // Closing leaves the transport usable. The next submit connects by itself, so it reports 1 new
    // connection while the server's total rises from 1 to 2.
    transport.closeConnection();
    ASSERT_TRUE(transport.submit(toAnn, wireMessage("four")).accepted());
    EXPECT_EQ(transport.lastNewConnections(), 1);
    EXPECT_EQ(m_server.connectionCount(), 2);
    EXPECT_EQ(m_server.messages().size(), 4);
}

// A refused recipient is refused alone: the others get the message, and the connection
// carries the next message.
struct RefusalCase {
    const char *name;
    SmtpServer::Options options;
    Status status;   // of a message to the refused recipient alone
    QString code;
    // Chooses the list in which the single address must show up: `refused` for a 5xx reply,
    // `deferred` for a 4xx reply. The test also checks that the other list stays empty.
    bool permanent;
    // GoogleTest finds this function by argument-dependent lookup and prints the case's name in
    // failure messages, where it would otherwise dump the raw bytes of the struct.
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

// WithParamInterface adds only the parameter, since the server fixture already derives from
// testing::Test. TestWithParam would bring in testing::Test a second time.
class Refusal : public SmtpTransportTest, public testing::WithParamInterface<RefusalCase>
{};

// Sends three messages in a row on one connection: to a good and a bad recipient, to the bad one
// alone, and to a good one. The order matters, because the last message shows that the transaction
// without any recipient was given up cleanly enough for the connection to be used again.
TEST_P(Refusal, GivesTheServersCodeAndTheNextMessagePasses)
{
    ASSERT_NO_FATAL_FAILURE(startServer(GetParam().options));
    SmtpTransport transport(settingsFor(m_server));

    const Envelope envelope{u"sender@example.org"_s, {u"ann@example.org"_s, u"refused@example.org"_s}};
    const SubmitResult partly = transport.submit(envelope, wireMessage("partly"));
    // One accepted recipient is enough for Accepted. The caller has to look at `refused` and
    // `deferred` as well to learn who did not get the message.
    EXPECT_EQ(partly.status, Status::Accepted) << shown(partly);
    const QList<host::local::RecipientReply> &list = GetParam().permanent ? partly.refused : partly.deferred;
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].address, u"refused@example.org"_s);
    EXPECT_TRUE(list[0].reply.startsWith(GetParam().code)) << list[0].reply.toStdString();
    EXPECT_TRUE((GetParam().permanent ? partly.deferred : partly.refused).isEmpty());

    const Envelope onlyRefused{u"sender@example.org"_s, {u"refused@example.org"_s}};
    // With no recipient left there is nothing to deliver, so the refusal of that one address
    // becomes the status and reply of the whole message.
    const SubmitResult refused = transport.submit(onlyRefused, wireMessage("refused"));
    EXPECT_EQ(refused.status, GetParam().status) << shown(refused);
    EXPECT_TRUE(refused.reply.startsWith(GetParam().code)) << shown(refused);

    const SubmitResult next = transport.submit(toAnn, wireMessage("next"));
    EXPECT_EQ(next.status, Status::Accepted) << shown(next);
    EXPECT_EQ(transport.lastNewConnections(), 0);
    const auto received = m_server.messages();
    // Three submits leave two messages, "partly" and "next", both for ann alone. The one addressed
    // only to the refused recipient left no trace in the log.
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].recipients, toAnn.recipients);
    EXPECT_EQ(received[1].recipients, toAnn.recipients);
}

// The lambda turns the case's name into the suffix of the test name. GoogleTest takes only
// letters, digits and underscores there and wants each suffix to be unique within the suite, so
// new rows need a fresh name in that form. The same holds for the tables further down.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    testing::Values(
        RefusalCase{"rejected_550", {.reject = {u"refused@example.org"_s}}, Status::PermanentFailure, u"550"_s, true},
        RefusalCase{
            "deferred_451", {.tempfail = {u"refused@example.org"_s}}, Status::TransientFailure, u"451"_s, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Lost after the final dot, the message may have been taken: in doubt, never a plain failure.
TEST_F(SmtpTransportTest, ConnectionLostAfterTheDataIsInDoubtAndTheNextMessageReconnects)
{
    // The value 2 picks the second message: "first" is accepted normally, and the connection
    // breaks on "lost". An established connection is thus the one that fails.
    ASSERT_NO_FATAL_FAILURE(startServer({.dropAfter = 2}));
    SmtpTransport transport(settingsFor(m_server));

    ASSERT_TRUE(transport.submit(toAnn, wireMessage("first")).accepted());
    const SubmitResult lost = transport.submit(toAnn, wireMessage("lost"));
    // The client cannot tell a lost message from a lost reply here. Reporting a failure would
    // invite a second sending and perhaps a duplicate, so the status has to keep the two apart.
    EXPECT_EQ(lost.status, Status::InDoubt) << shown(lost);
    EXPECT_FALSE(lost.reply.isEmpty());

    const SubmitResult third = transport.submit(toAnn, wireMessage("third"));
    EXPECT_EQ(third.status, Status::Accepted) << shown(third);
    // The value 1 also shows that the transport did not resend "lost" by itself. A resend would
    // have opened the second connection already, and "third" would then report 0.
    EXPECT_EQ(transport.lastNewConnections(), 1);
    EXPECT_EQ(m_server.connectionCount(), 2);
    const auto received = m_server.messages();
    ASSERT_EQ(received.size(), 2);
    // The server's log goes from "first" straight to "third", so index 1 is the message sent after
    // the reconnect.
    EXPECT_EQ(received[1].data, wireMessage("third"));
}

// A server that offers STARTTLS with a self-signed certificate and refuses mail in clear.
class StartTls : public SmtpTransportTest
{
protected:
    // The certificate has to exist before the server starts, because its file paths go into the
    // start options. A fatal failure in SetUp() makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_certificate.create());
        ASSERT_NO_FATAL_FAILURE(startServer(
            {.certFile = m_certificate.certFile(), .keyFile = m_certificate.keyFile(), .requireTls = true}));
    }

    // A member and not a local of SetUp(), since the test bodies read certFile() again to fill the
    // trust settings.
    TestCertificate m_certificate;
};

TEST_F(StartTls, SendsOverTlsWhenTheCertificateIsTrusted)
{
    TransportSettings settings = settingsFor(m_server);
    // A self-signed certificate is its own issuer, so the server's certificate file can serve
    // directly as the list of trusted certificates.
    settings.trustedCertificates = m_certificate.certFile();
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("secret"));

    ASSERT_EQ(result.status, Status::Accepted) << shown(result);
    EXPECT_EQ(m_server.connectionCount(), 1);
    EXPECT_EQ(m_server.ehloCount(), 2);   // greeted again after STARTTLS
    ASSERT_EQ(m_server.messages().size(), 1);
    EXPECT_EQ(m_server.messages()[0].data, wireMessage("secret"));
}

// A certificate is trusted when the system, the account's certificate file or folder, or the
// user's pinned fingerprint vouches for it. Otherwise nothing is sent, and the result says the
// server is untrusted (only the user can settle it) with the fingerprint to check.
struct TrustCase {
    const char *name;
    // Names the single source of trust that a case sets up. `Nothing` leaves the defaults, which
    // do not know the self-signed certificate, and `OtherPin` sets a fingerprint of the right
    // length that belongs to another certificate.
    enum class Trust { Nothing, File, Folder, Pin, OtherPin } trust;
    Status status;
    friend void PrintTo(const TrustCase &c, std::ostream *os) { *os << c.name; }
};

class Trust : public StartTls, public testing::WithParamInterface<TrustCase>
{};

TEST_P(Trust, DecidesWhetherTheCertificateIsTakenAndShowsItsFingerprint)
{
    // fromPath() returns an empty list when it cannot read a certificate. The check for exactly
    // one makes sure that the fingerprint below is the server's.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_certificate.certFile());
    ASSERT_EQ(certificates.size(), 1);
    // Works out the expected fingerprint with Qt, independently of the transport: 32 bytes in
    // upper-case hex, joined by colons, which makes 64 digits and 31 colons. The untrusted reply
    // has to contain exactly this form.
    const QString fingerprint = QString::fromLatin1(
        certificates[0].digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    TransportSettings settings = settingsFor(m_server);
    using enum TrustCase::Trust;
    switch (GetParam().trust) {
    case Nothing: break;
    case File: settings.trustedCertificates = m_certificate.certFile(); break;
    case Folder: settings.trustedCertificates = QFileInfo(m_certificate.certFile()).path(); break;
    // The pin is given in lower case without colons, so "AB:CD" becomes "abcd", although replies
    // show the other form. The case passes only if the transport takes this spelling too.
    case Pin: settings.pinnedCertificate = fingerprint.toLower().remove(u':'); break;
    // 64 hex digits are the length of a SHA-256 value, so this pin fails because it does not match
    // and not because of its form.
    case OtherPin: settings.pinnedCertificate = QString(64, u'a'); break;
    }
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("secret"));

    EXPECT_EQ(result.status, GetParam().status) << shown(result);
    // The server's log is checked along with the status, because an untrusted result is worth
    // little if the message went out anyway.
    EXPECT_EQ(m_server.messages().size(), GetParam().status == Status::Accepted ? 1 : 0);
    if (GetParam().status == Status::Untrusted) {
        EXPECT_TRUE(result.reply.contains(u"certificate"_s)) << shown(result);
        EXPECT_TRUE(result.reply.contains(fingerprint)) << shown(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Trust,
                         testing::Values(TrustCase{"unknown", TrustCase::Trust::Nothing, Status::Untrusted},
                                         TrustCase{"account_file", TrustCase::Trust::File, Status::Accepted},
                                         TrustCase{"account_folder", TrustCase::Trust::Folder, Status::Accepted},
                                         TrustCase{"pinned", TrustCase::Trust::Pin, Status::Accepted},
                                         TrustCase{"other_pin", TrustCase::Trust::OtherPin, Status::Untrusted}),
                         [](const auto &info) { return std::string(info.param.name); });

// Only a host on this machine may receive mail in clear when its server offers no STARTTLS.
struct HostCase {
    const char *name;
    QString host;
    bool loopback;
    friend void PrintTo(const HostCase &c, std::ostream *os) { *os << c.name; }
};

// Needs no server, because isLoopbackHost() is asked directly about a host string. The
// parameterised base is therefore enough.
class TlsPolicy : public testing::TestWithParam<HostCase>
{};

TEST_P(TlsPolicy, AllowsClearTextOnlyOnThisMachine)
{
    EXPECT_EQ(isLoopbackHost(GetParam().host), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TlsPolicy,
    testing::Values(HostCase{"ipv4_loopback", u"127.0.0.1"_s, true},
                    HostCase{"ipv4_loopback_network", u"127.200.3.4"_s, true},
                    HostCase{"ipv6_loopback", u"::1"_s, true}, HostCase{"localhost", u"localhost"_s, true},
                    HostCase{"localhost_upper_case", u"LocalHost"_s, true},
                    HostCase{"ipv4_next_to_loopback", u"128.0.0.1"_s, false},
                    HostCase{"ipv4_private", u"10.0.0.1"_s, false}, HostCase{"ipv4_any", u"0.0.0.0"_s, false},
                    HostCase{"ipv6_other", u"::2"_s, false},
                    HostCase{"ipv4_mapped_loopback", u"::ffff:127.0.0.1"_s, false},   // kept strict on purpose
                    HostCase{"name_starting_like_loopback", u"127.0.0.1.example.com"_s, false},
                    HostCase{"name_under_localhost", u"localhost.example.com"_s, false},
                    HostCase{"mail_server", u"smtp.example.com"_s, false},
                    HostCase{"short_ipv4_form", u"127.1"_s, false}, HostCase{"empty", QString(), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SmtpTransportUrl, ARemoteServerIsRefusedWhenItOffersNoStartTls)
{
    // The IPv4-mapped IPv6 form of 127.0.0.1 reaches the test server but is not on the
    // loopback list, so it stands for a remote host: TLS is required, the test server offers
    // none, and nothing goes out in clear.
    SmtpServer server;
    ASSERT_TRUE(server.start());
    TransportSettings settings = settingsFor(server);
    // An IPv6 literal needs the brackets in a URL, as its own colons could not be told from the
    // one before the port. Only the host part differs from the server's usual URL, the port is the
    // same.
    settings.url = u"smtp://[::ffff:127.0.0.1]:%1"_s.arg(server.port());
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("clear"));

    EXPECT_EQ(result.status, Status::Untrusted) << shown(result);
    EXPECT_TRUE(result.reply.contains(u"STARTTLS"_s)) << shown(result);
    // The status alone would not show whether the text had already left, so the server's log has
    // to be empty too.
    EXPECT_TRUE(server.messages().isEmpty());
}

struct AuthCase {
    const char *name;
    QString userName;
    QString password;
    Status status;
    QString code;   // the reply starts with it; empty: not checked
    friend void PrintTo(const AuthCase &c, std::ostream *os) { *os << c.name; }
};

class Auth : public SmtpTransportTest, public testing::WithParamInterface<AuthCase>
{};

TEST_P(Auth, LogsInWithThePasswordAskedForOnce)
{
    // The password holds a space and a non-ASCII letter, so it has to survive the encoding on its
    // way to the server and not only a plain ASCII comparison.
    ASSERT_NO_FATAL_FAILURE(startServer({.authUser = u"mailer"_s, .authPassword = u"s3cret p\u00e4ss"_s}));
    TransportSettings settings = settingsFor(m_server);
    settings.userName = GetParam().userName;
    int asked = 0;
    // The callback counts its calls through a reference to `asked`. That variable is declared
    // before the transport and so outlives it.
    settings.password = [&] {
        ++asked;
        return GetParam().password;
    };
    SmtpTransport transport(settings);

    for (const QByteArray subject : {"one", "two"}) {
        const SubmitResult result = transport.submit(toAnn, wireMessage(subject));
        EXPECT_EQ(result.status, GetParam().status) << shown(result);
        EXPECT_TRUE(result.reply.startsWith(GetParam().code)) << shown(result);
        // Without this the second message could reuse the logged-in connection, and the count
        // below would not show whether the password is remembered.
        transport.closeConnection();   // the second message logs in again
    }
    // Two logins but one question: the transport keeps the answer, and the wrong_password row
    // shows that it does so after a failed login as well. Without a user name it never asks.
    EXPECT_EQ(asked, GetParam().userName.isEmpty() ? 0 : 1);
    EXPECT_EQ(m_server.connectionCount(), 2);
    EXPECT_EQ(m_server.messages().size(), GetParam().status == Status::Accepted ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Auth,
    testing::Values(AuthCase{"right_password", u"mailer"_s, u"s3cret p\u00e4ss"_s, Status::Accepted, QString()},
                    AuthCase{"wrong_password", u"mailer"_s, u"guess"_s, Status::AuthenticationFailure, u"535"_s},
                    AuthCase{"no_user_name", QString(), QString(), Status::AuthenticationFailure, u"530"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// An envelope that would end or forge an SMTP command line is refused before connecting.
struct EnvelopeCase {
    const char *name;
    Envelope envelope;
    friend void PrintTo(const EnvelopeCase &c, std::ostream *os) { *os << c.name; }
};

class UnsafeEnvelope : public SmtpTransportTest, public testing::WithParamInterface<EnvelopeCase>
{};

// The refusal is permanent because the same envelope would fail on each new try. The connection
// count of 0 shows that the check comes before any network traffic.
TEST_P(UnsafeEnvelope, IsRefusedWithoutContactingTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    SmtpTransport transport(settingsFor(m_server));

    const SubmitResult result = transport.submit(GetParam().envelope, wireMessage("unsafe"));

    EXPECT_EQ(result.status, Status::PermanentFailure) << shown(result);
    EXPECT_FALSE(result.reply.isEmpty());
    EXPECT_EQ(m_server.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsafeEnvelope,
    testing::Values(EnvelopeCase{"no_recipient", {u"sender@example.org"_s, {}}},
                    EnvelopeCase{"empty_recipient", {u"sender@example.org"_s, {u"ann@example.org"_s, QString()}}},
                    EnvelopeCase{"recipient_with_command",
                                 {u"s@example.org"_s, {u"a@example.org>\r\nRCPT TO:<b@example.org"_s}}},
                    EnvelopeCase{"recipient_with_line_feed", {u"s@example.org"_s, {u"a@example.org\nDATA"_s}}},
                    EnvelopeCase{"sender_with_bracket", {u"s@example.org> SIZE=1"_s, {u"a@example.org"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A TCP port on 127.0.0.1 held by the test. Not listening: connections are refused.
// Listening but never accepting: a connection is made and then hears nothing.
class HeldPort
{
public:
    // Success is shown through port(): it is 0 when any step failed, and callers have to check
    // that before they use it.
    explicit HeldPort(bool listening) : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        // Zeroed, so sin_port is 0 and bind() lets the system choose a free port. That avoids
        // clashes between tests that run side by side.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The chain stops at the first failure, and its order is fixed. bind() picks the port,
        // getsockname() writes the chosen number back into `address`, and only then does listen()
        // follow if it is wanted. Once listening, the kernel completes incoming connections by
        // itself, which is why no accept() is needed for a client to get through.
        const bool ready = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0
            && getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0
            && (!listening || listen(m_socket, 4) == 0);
        // sin_port is in network byte order and has to be converted before it goes into a URL as a
        // number.
        m_port = ready ? ntohs(address.sin_port) : 0;
    }
    ~HeldPort()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    // A copy would own the same descriptor, and both destructors would close it. By then the
    // number might already belong to another file.
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_socket;
    quint16 m_port = 0;
};

struct UnreachableCase {
    const char *name;
    bool listening;
    QString says;   // the reply holds this, so the user learns why
    friend void PrintTo(const UnreachableCase &c, std::ostream *os) { *os << c.name; }
};

class Unreachable : public testing::TestWithParam<UnreachableCase>
{};

TEST_P(Unreachable, IsATransientFailureThatSaysWhy)
{
    // Has to stay alive until submit() has returned, because its destructor gives the port back.
    HeldPort held(GetParam().listening);
    ASSERT_NE(held.port(), 0);
    TransportSettings settings;
    settings.url = u"smtp://127.0.0.1:%1"_s.arg(held.port());
    // The server_never_greets case ends only through a time-out, so the value is kept small.
    settings.timeouts = host::local::TransportTimeouts::uniform(1);
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("nowhere"));

    // No message text was handed over in either case, so a later try cannot duplicate anything.
    // That separates this status from InDoubt.
    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.contains(GetParam().says, Qt::CaseInsensitive)) << shown(result);
}

INSTANTIATE_TEST_SUITE_P(Table, Unreachable,
                         testing::Values(UnreachableCase{"connection_refused", false,
                                                         u"Failed to connect to 127.0.0.1"_s},
                                         UnreachableCase{"server_never_greets", true, u"timeout"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

// Waits for what the server logs (another process): true once `done` holds, false after 30 s.
bool eventually(const std::function<bool()> &done)
{
    // Uses the real clock, so the wait ends even in tests where the FakeTimeoutClock stands still.
    // The condition is checked before the deadline, so one that already holds returns true at
    // once.
    const QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Reply lines behind the STARTTLS 220 come in clear, and lines behind an implicit-TLS greeting
// come before the client spoke: neither is ever read as an answer. The message is not sent on
// that connection and goes out once on the next one.
struct InjectionCase {
    const char *name;
    // Selects both the kind of TLS and the place of the extra lines: after the greeting when true,
    // after the STARTTLS reply when false.
    bool implicitTls;
    QString says;
    friend void PrintTo(const InjectionCase &c, std::ostream *os) { *os << c.name; }
};

class DataInjected : public SmtpTransportTest, public testing::WithParamInterface<InjectionCase>
{};

TEST_P(DataInjected, DropsTheConnectionUnreadAndTheNextOneDelivers)
{
    TestCertificate certificate;
    ASSERT_TRUE(certificate.create());
    const bool implicitTls = GetParam().implicitTls;
    // Exactly one of the two injection counters is 1 in each case, and it goes with the kind of
    // TLS in use. The second connection of the test gets through undisturbed.
    ASSERT_NO_FATAL_FAILURE(startServer({.certFile = certificate.certFile(),
                                         .keyFile = certificate.keyFile(),
                                         .requireTls = !implicitTls,
                                         .implicitTls = implicitTls,
                                         .injectAfterStartTls = implicitTls ? 0 : 1,
                                         .injectAfterGreeting = implicitTls ? 1 : 0}));
    TransportSettings settings = settingsFor(m_server);
    // The certificate is trusted on purpose. Otherwise the first submit would end as Untrusted,
    // and the injected lines would not be what is tested.
    settings.trustedCertificates = certificate.certFile();
    SmtpTransport transport(settings);

    const SubmitResult injected = transport.submit(toAnn, wireMessage("first try"));
    EXPECT_EQ(injected.status, Status::TransientFailure) << shown(injected);
    EXPECT_TRUE(injected.reply.contains(GetParam().says)) << shown(injected);
    // Confirms that the server really sent the extra lines, so that the failure above cannot have
    // come from something else.
    EXPECT_EQ(m_server.injectionCount(), 1);
    EXPECT_TRUE(m_server.messages().isEmpty());

    // The test submits the message again itself. The transport only reports the failure, and the
    // transient status tells the caller that another try is worthwhile.
    const SubmitResult retried = transport.submit(toAnn, wireMessage("first try"));
    EXPECT_EQ(retried.status, Status::Accepted) << shown(retried);
    EXPECT_EQ(transport.lastNewConnections(), 1);
    const auto received = m_server.messages();
    ASSERT_EQ(received.size(), 1);
    // The number 2 shows that the delivery used a fresh connection and not the one that had
    // carried the extra lines.
    EXPECT_EQ(received[0].connection, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, DataInjected,
                         testing::Values(InjectionCase{"behind_the_starttls_220", false,
                                                       u"in the clear before TLS began"_s},
                                         InjectionCase{"behind_the_implicit_tls_greeting", true,
                                                       u"behind its greeting, before the client spoke"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

// The reply to the final dot is waited for 10 minutes (RFC 5321 §4.5.3.2), on the clock the
// settings name: a reply after 150 s is taken; after the time-out the message is in doubt.
struct LateReplyCase {
    const char *name;
    int secondsLate;
    Status status;
    friend void PrintTo(const LateReplyCase &c, std::ostream *os) { *os << c.name; }
};

class LateFinalReply : public SmtpTransportTest, public testing::WithParamInterface<LateReplyCase>
{};

// submit() blocks until the final reply arrives, so it runs on a second thread while this one
// moves the clock and releases the reply. The steps have to stay in order: wait until the server
// holds the reply, advance the time, let the client notice, then release or let it time out.
TEST_P(LateFinalReply, IsTakenWithinTenMinutesAndInDoubtAfter)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.holdFinalReply = 1}));
    // Shared between the test and the settings, so the test can move the time that the transport
    // reads from the other thread.
    const auto clock = std::make_shared<FakeTimeoutClock>();
    TransportSettings settings = settingsFor(m_server);
    settings.timeouts = {};   // the defaults
    settings.clock = clock;
    SmtpTransport transport(settings);

    // The future of std::async waits for its thread when it is destroyed. It is declared after the
    // transport, so the transport outlives the call that uses it by reference.
    auto result = std::async(std::launch::async, [&] { return transport.submit(toAnn, wireMessage("late")); });
    // Once the reply is held the whole message has arrived, so the jump in time counts against the
    // wait for the final reply and not against an earlier phase.
    ASSERT_TRUE(eventually([&] { return m_server.holdingReply(); }));
    clock->advance(GetParam().secondsLate);
    const qint64 reads = clock->reads();
    // At least three further reads mean that the client looked at the time after the jump. Without
    // this wait the reply could arrive first, and the 150 s case would pass without testing
    // anything. A finished result counts as well, because a client that has timed out stops
    // reading the clock.
    ASSERT_TRUE(eventually([&] {   // the client saw the time
        return clock->reads() > reads + 2 || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    // Released early only where the message should be accepted. In the other case a reply would
    // race with the time-out and could turn the result into Accepted.
    if (GetParam().status == Status::Accepted)
        m_server.releaseHeldReply();
    const SubmitResult submitted = result.get();
    // For the in-doubt case this is the release that lets the server go on, made once the result
    // can no longer change.
    m_server.releaseHeldReply();

    EXPECT_EQ(submitted.status, GetParam().status) << shown(submitted);
    if (GetParam().status == Status::InDoubt) {
        EXPECT_TRUE(submitted.reply.contains(u"no reply within 600 s"_s)) << shown(submitted);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LateFinalReply,
                         testing::Values(LateReplyCase{"after_150_s_taken", 150, Status::Accepted},
                                         LateReplyCase{"after_601_s_in_doubt", 601, Status::InDoubt}),
                         [](const auto &info) { return std::string(info.param.name); });

// A 10 MB message that takes far longer than any phase's time-out to upload is delivered: the
// data time-out counts from the last progress, not from the start.
TEST_F(SmtpTransportTest, ASlowButMovingUploadNeverTimesOut)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const auto clock = std::make_shared<FakeTimeoutClock>(10'000, 1000);   // every look at the clock: 10 s later
    TransportSettings settings = settingsFor(m_server);
    settings.timeouts = {};
    settings.clock = clock;
    SmtpTransport transport(settings);
    QByteArray message = wireMessage("large");
    for (int line = 0; message.size() < 10 * 1024 * 1024; ++line)
        message += "line " + QByteArray::number(line) + ' ' + QByteArray(70, 'x') + "\r\n";

    const SubmitResult result = transport.submit(toAnn, message);

    ASSERT_EQ(result.status, Status::Accepted) << shown(result);
    // Guards the test itself: had less than 600 s passed on the fake clock, acceptance would say
    // nothing about how the time-out is counted.
    EXPECT_GT(clock->elapsedSeconds(), 600);   // longer than the longest phase
    ASSERT_EQ(m_server.messages().size(), 1);
    // Compares sizes only, so a mismatch does not print two messages of 10 MB.
    EXPECT_EQ(m_server.messages()[0].data.size(), message.size());
}

// A message larger than the server's SIZE is refused before anything is sent; the others
// declare their size.
TEST_F(SmtpTransportTest, AMessageOverTheServersSizeIsRefusedBeforeSending)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.size = 2000}));
    SmtpTransport transport(settingsFor(m_server));

    // 3000 extra bytes take the message over 2000 on their own, while the small one below stays at
    // a few hundred.
    const SubmitResult large = transport.submit(toAnn, wireMessage("large") + QByteArray(3000, 'x') + "\r\n");
    EXPECT_EQ(large.status, Status::PermanentFailure) << shown(large);
    EXPECT_TRUE(large.reply.contains(u"takes at most 2000 bytes"_s)) << shown(large);

    const QByteArray small = wireMessage("small");
    EXPECT_EQ(transport.submit(toAnn, small).status, Status::Accepted);
    // The limit is learned from the EHLO reply, so the large message did open a connection. The 0
    // shows that it was kept and that the small one went over it.
    EXPECT_EQ(transport.lastNewConnections(), 0);
    EXPECT_EQ(m_server.mailOptions().size(), 1);   // no MAIL for the large one
    // The declared size is the length of the message as handed over. The dots added to lines that
    // start with one are not counted, though this message has three such lines.
    EXPECT_TRUE(m_server.mailOptions().value(0).contains(u"SIZE=%1"_s.arg(small.size())))
        << m_server.mailOptions().join(u" | "_s).toStdString();
    EXPECT_EQ(m_server.messages().size(), 1);
}

// Every connection records the server's SIZE from its EHLO where the check before sending
// reads it, in this program and the next; the account's own lower limit still wins.
TEST_F(SmtpTransportTest, EachConnectionRecordsTheServersSize)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath(u"sizes"_s);
    ASSERT_NO_FATAL_FAILURE(startServer({.size = 250000}));
    TransportSettings settings = settingsFor(m_server);
    settings.serverSizes = std::make_shared<host::local::ServerSizes>(file);
    // 0 stands for "no limit known", which is the answer for a server that has not been contacted
    // yet.
    EXPECT_EQ(settings.serverSizes->limit(m_server.url()), 0);

    SmtpTransport transport(settings);
    ASSERT_EQ(transport.submit(toAnn, wireMessage("first")).status, Status::Accepted);
    EXPECT_EQ(settings.serverSizes->limit(m_server.url()), 250000);
    // A new object on the same path can only know the value from the file, so this shows that the
    // limit was written out and not just kept in memory.
    EXPECT_EQ(host::local::ServerSizes(file).limit(m_server.url()), 250000);   // as the next program reads it
    EXPECT_EQ(host::local::ServerSizes(file).limit(u"smtp://other.example.org:587"_s), 0);

    // The server now takes less: the next connection's EHLO says so.
    const QString url = m_server.url();
    SmtpServer smaller;
    ASSERT_TRUE(smaller.start({.size = 90000}));
    settings.url = smaller.url();
    // Shares the ServerSizes object with the first transport. The second server has its own URL,
    // so its limit is stored beside the first one and does not replace it.
    SmtpTransport again(settings);
    ASSERT_EQ(again.submit(toAnn, wireMessage("second")).status, Status::Accepted);
    const host::local::ServerSizes read(file);
    EXPECT_EQ(read.limit(smaller.url()), 90000);
    EXPECT_EQ(read.limit(url), 250000);   // each server its own

    struct Limits {
        qint64 own, server, effective;
    };
    // Because 0 means "no limit", a plain minimum would be wrong: for 50000 and 0 it would give 0,
    // while the effective limit is 50000. With both set the smaller wins, so 200000 and 90000 give
    // 90000. Only two zeros leave the size unlimited.
    for (const Limits &limits : {Limits{0, 0, 0}, Limits{0, 90000, 90000}, Limits{50000, 90000, 50000},
                                 Limits{200000, 90000, 90000}, Limits{50000, 0, 50000}})
        EXPECT_EQ(host::local::lowerLimit(limits.own, limits.server), limits.effective)
            << limits.own << " " << limits.server;
}

// 8-bit content is declared where the server takes it, and made 7-bit where it does not.
struct EightBitCase {
    const char *name;
    bool offered;
    friend void PrintTo(const EightBitCase &c, std::ostream *os) { *os << c.name; }
};

class EightBit : public SmtpTransportTest, public testing::WithParamInterface<EightBitCase>
{};

TEST_P(EightBit, IsDeclaredOrConvertedToSevenBit)
{
    // The server option is worded as a negative, so the case's flag is inverted here.
    ASSERT_NO_FATAL_FAILURE(startServer({.no8BitMime = !GetParam().offered}));
    SmtpTransport transport(settingsFor(m_server));
    const QByteArray wire = wireMessage("8-bit body");

    ASSERT_EQ(transport.submit(toAnn, wire).status, Status::Accepted);

    ASSERT_EQ(m_server.messages().size(), 1);
    const QByteArray received = m_server.messages()[0].data;
    EXPECT_EQ(m_server.mailOptions().value(0).contains(u"BODY=8BITMIME"_s), GetParam().offered)
        << m_server.mailOptions().join(u" | "_s).toStdString();
    if (GetParam().offered) {
        EXPECT_EQ(received, wire);
    } else {
        // Tests the top bit of each byte and not its sign, so the result is the same whether char
        // is signed or not.
        EXPECT_FALSE(std::any_of(received.begin(), received.end(), [](char c) { return c & 0x80; }))
            << received.toStdString();
        EXPECT_TRUE(received.contains("Content-Transfer-Encoding: quoted-printable")) << received.toStdString();
        // Quoted-printable writes each 8-bit byte as = and two hex digits: C3 BC becomes =C3=BC
        // and C3 9F becomes =C3=9F, while the plain letters around them stay as they are.
        EXPECT_TRUE(received.contains("Gr=C3=BC=C3=9Fe")) << received.toStdString();
        // The encoder may leave a leading dot or write it as =2E. Both decode to the same line, so
        // either one passes.
        EXPECT_TRUE(received.contains("..two dots") || received.contains("=2E.two dots")) << received.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EightBit,
                         testing::Values(EightBitCase{"offered_declared", true},
                                         EightBitCase{"not_offered_converted", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// An internationalised domain goes as IDNA, which every server takes; only a non-ASCII local
// part needs SMTPUTF8, and without it that recipient alone is refused, saying why.
struct Utf8Case {
    const char *name;
    bool offered;
    QStringList received;   // the envelope recipients as the server got them
    int refused;
    friend void PrintTo(const Utf8Case &c, std::ostream *os) { *os << c.name; }
};

class SmtpUtf8 : public SmtpTransportTest, public testing::WithParamInterface<Utf8Case>
{};

TEST_P(SmtpUtf8, IsAskedForOnlyForANonAsciiLocalPart)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.smtpUtf8 = GetParam().offered}));
    SmtpTransport transport(settingsFor(m_server));
    // Covers three kinds of address: a Unicode domain with an ASCII local part, the same domain
    // already in its xn-- form, which must not be encoded again, and a local part that has no
    // ASCII form at all.
    const Envelope envelope{u"sender@example.org"_s,
                            {u"plain@b\u00fccher.de"_s, u"ascii@xn--bcher-kva.de"_s, u"\u00fcser@b\u00fccher.de"_s}};

    const SubmitResult result = transport.submit(envelope, wireMessage("international"));

    EXPECT_EQ(result.status, Status::Accepted) << shown(result);
    ASSERT_EQ(result.refused.size(), GetParam().refused);
    if (GetParam().refused > 0) {
        // The refusal names the address as the caller wrote it, with the Unicode domain, so the
        // caller can match it with its own list.
        EXPECT_EQ(result.refused[0].address, u"\u00fcser@b\u00fccher.de"_s);
        EXPECT_TRUE(result.refused[0].reply.contains(u"SMTPUTF8"_s)) << result.refused[0].reply.toStdString();
    }
    ASSERT_EQ(m_server.messages().size(), 1);
    // The first address arrives with the xn-- domain even where SMTPUTF8 is offered. Only the one
    // with the non-ASCII local part is sent in Unicode.
    EXPECT_EQ(m_server.messages()[0].recipients, GetParam().received);
    // SMTPUTF8 is a parameter of MAIL and so covers the whole transaction. Where it is not
    // offered, the one recipient that needs it has been dropped, and the rest go without it.
    EXPECT_EQ(m_server.mailOptions().value(0).contains(u"SMTPUTF8"_s), GetParam().offered)
        << m_server.mailOptions().join(u" | "_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmtpUtf8,
    testing::Values(Utf8Case{"offered",
                             true,
                             {u"plain@xn--bcher-kva.de"_s, u"ascii@xn--bcher-kva.de"_s, u"\u00fcser@b\u00fccher.de"_s},
                             0},
                    Utf8Case{"not_offered", false, {u"plain@xn--bcher-kva.de"_s, u"ascii@xn--bcher-kva.de"_s}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// An old server that refuses EHLO is greeted with HELO, and the message goes out.
TEST_F(SmtpTransportTest, EhloRefusedFallsBackToHelo)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.refuseEhlo = true}));
    SmtpTransport transport(settingsFor(m_server));

    const SubmitResult result = transport.submit(toAnn, wireMessage("old server"));

    EXPECT_EQ(result.status, Status::Accepted) << shown(result);
    EXPECT_EQ(m_server.ehloCount(), 2);                          // EHLO refused, then HELO
    EXPECT_EQ(m_server.mailModes(), QStringList{u"single"_s});   // no extensions after HELO
    ASSERT_EQ(m_server.messages().size(), 1);
    // Checks one header line only. Without extensions there is no 8BITMIME either, so the 8-bit
    // body need not arrive byte for byte.
    EXPECT_TRUE(m_server.messages()[0].data.contains("Subject: old server\r\n"));
}

// What the client names itself in EHLO: a fully qualified name, else its address literal.
struct EhloCase {
    const char *name;
    QString machine;
    QString domain;
    QString address;
    QByteArray expected;
    friend void PrintTo(const EhloCase &c, std::ostream *os) { *os << c.name; }
};

class EhloName : public testing::TestWithParam<EhloCase>
{};

TEST_P(EhloName, IsAFullyQualifiedNameOrAnAddressLiteral)
{
    EXPECT_EQ(ehloName(GetParam().machine, GetParam().domain, GetParam().address), GetParam().expected);
}

// The machine name is used if it is already qualified, then the name joined with the domain, and
// then the address. "localdomain" does not count as a real domain, and an underscore is not
// allowed in a host name, so both fall back to the literal. An IPv6 literal carries the tag
// "IPv6:", while an IPv4-mapped address is written as the IPv4 address inside it.
INSTANTIATE_TEST_SUITE_P(
    Table, EhloName,
    testing::Values(EhloCase{"qualified_name", u"mail.example.org"_s, {}, u"192.0.2.1"_s, "mail.example.org"},
                    EhloCase{"name_and_domain", u"desk"_s, u"example.org"_s, u"192.0.2.1"_s, "desk.example.org"},
                    EhloCase{"bare_name", u"desk"_s, {}, u"192.0.2.1"_s, "[192.0.2.1]"},
                    EhloCase{"localdomain", u"desk.localdomain"_s, {}, u"192.0.2.1"_s, "[192.0.2.1]"},
                    EhloCase{"name_with_underscore", u"my_desk.example.org"_s, {}, u"192.0.2.1"_s, "[192.0.2.1]"},
                    EhloCase{"ipv6", u"desk"_s, {}, u"2001:db8::1"_s, "[IPv6:2001:db8::1]"},
                    EhloCase{"ipv4_mapped", u"desk"_s, {}, u"::ffff:192.0.2.1"_s, "[192.0.2.1]"}),
    [](const auto &info) { return std::string(info.param.name); });

// A reply that breaks the rules is a protocol error: the connection is dropped, nothing sent.
struct BadReplyCase {
    const char *name;
    SmtpServer::Options options;
    QString says;
    friend void PrintTo(const BadReplyCase &c, std::ostream *os) { *os << c.name; }
};

class BadReply : public SmtpTransportTest, public testing::WithParamInterface<BadReplyCase>
{};

TEST_P(BadReply, IsAProtocolErrorAndNothingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(startServer(GetParam().options));
    SmtpTransport transport(settingsFor(m_server));

    const SubmitResult result = transport.submit(toAnn, wireMessage("bad reply"));

    // The fault lies in the server's reply and not in the message, so the message stays eligible
    // for another try.
    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.contains(GetParam().says)) << shown(result);
    EXPECT_TRUE(m_server.messages().isEmpty());
}

// The lines of a multi-line reply all have to carry the same code, so a line with another one
// leaves the meaning open. The length limit keeps a reply line from growing without bound in
// memory.
INSTANTIATE_TEST_SUITE_P(
    Table, BadReply,
    testing::Values(BadReplyCase{"line_over_4_kb", {.longEhloLine = true}, u"longer than 4096 bytes"_s},
                    BadReplyCase{"continuation_with_another_code", {.mixedEhloCodes = true}, u"another code"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// A connection unused for the idle time is closed with QUIT, and the next message opens one.
TEST_F(SmtpTransportTest, AnIdleConnectionIsClosedWithQuitAndReopenedOnDemand)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    const auto clock = std::make_shared<FakeTimeoutClock>();
    TransportSettings settings = settingsFor(m_server);
    settings.timeouts.idle = 60;
    settings.clock = clock;
    SmtpTransport transport(settings);

    ASSERT_TRUE(transport.submit(toAnn, wireMessage("one")).accepted());
    // One second short of the limit: closeIfIdle() has to leave the connection open, and the next
    // message reuses it.
    clock->advance(59);
    transport.closeIfIdle();
    ASSERT_TRUE(transport.submit(toAnn, wireMessage("two")).accepted());
    EXPECT_EQ(transport.lastNewConnections(), 0);

    // Exactly the limit already counts as idle. The time runs from the last message, "two".
    clock->advance(60);
    transport.closeIfIdle();
    // The server logs the QUIT in its own process, perhaps a moment after closeIfIdle() has
    // returned, so the count is polled.
    EXPECT_TRUE(eventually([&] { return m_server.quitCount() == 1; }));
    ASSERT_TRUE(transport.submit(toAnn, wireMessage("three")).accepted());
    EXPECT_EQ(transport.lastNewConnections(), 1);
    EXPECT_EQ(m_server.connectionCount(), 2);
}

// The strongest mechanism both sides have is used: SCRAM (checked by the server, which also
// proves it knows the password) before PLAIN and LOGIN, also when offered as "AUTH=".
struct MechanismCase {
    const char *name;
    SmtpServer::Options options;
    QString password;
    QString used;
    Status status;
    friend void PrintTo(const MechanismCase &c, std::ostream *os) { *os << c.name; }
};

class Mechanism : public SmtpTransportTest, public testing::WithParamInterface<MechanismCase>
{};

TEST_P(Mechanism, IsTheStrongestOfferedAndTheServerChecksIt)
{
    // A copy, because the parameter is const. The user name and the password are the same for all
    // rows and are added here.
    SmtpServer::Options options = GetParam().options;
    options.authUser = u"mailer"_s;
    options.authPassword = u"pencil \u00e4"_s;
    ASSERT_NO_FATAL_FAILURE(startServer(options));
    TransportSettings settings = settingsFor(m_server);
    settings.userName = u"mailer"_s;
    settings.password = [password = GetParam().password] { return password; };
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("signed in"));

    EXPECT_EQ(result.status, GetParam().status) << shown(result);
    // The list has exactly one entry, so a single login was tried, also in the row where it fails.
    EXPECT_EQ(m_server.authMechanisms(), QStringList{GetParam().used});
    EXPECT_EQ(m_server.messages().size(), GetParam().status == Status::Accepted ? 1 : 0);
}

// The first row offers SCRAM-SHA-256 last and LOGIN first, so picking by the order of the offer
// would fail it. The password ends in a non-ASCII letter, and with SCRAM both sides have to derive
// their proofs from the same bytes of it.
INSTANTIATE_TEST_SUITE_P(
    Table, Mechanism,
    testing::Values(MechanismCase{"scram_sha_256_first",
                                  {.authMechanisms = u"LOGIN PLAIN SCRAM-SHA-1 SCRAM-SHA-256"_s},
                                  u"pencil \u00e4"_s,
                                  u"SCRAM-SHA-256"_s,
                                  Status::Accepted},
                    MechanismCase{"scram_sha_1",
                                  {.authMechanisms = u"PLAIN SCRAM-SHA-1"_s},
                                  u"pencil \u00e4"_s,
                                  u"SCRAM-SHA-1"_s,
                                  Status::Accepted},
                    MechanismCase{"scram_wrong_password",
                                  {.authMechanisms = u"SCRAM-SHA-256"_s},
                                  u"pen"_s,
                                  u"SCRAM-SHA-256"_s,
                                  Status::AuthenticationFailure},
                    MechanismCase{
                        "login_only", {.authMechanisms = u"LOGIN"_s}, u"pencil \u00e4"_s, u"LOGIN"_s, Status::Accepted},
                    MechanismCase{"old_auth_equals_form",
                                  {.authMechanisms = u"PLAIN"_s, .authEquals = true},
                                  u"pencil \u00e4"_s,
                                  u"PLAIN"_s,
                                  Status::Accepted}),
    [](const auto &info) { return std::string(info.param.name); });

}   // namespace
