#include "QtPrinters.h"
#include "SmtpServer.h"
#include "SubmitResultPrinter.h"
#include "host/local/SmtpTransport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

const Envelope toAnn{u"sender@example.org"_s, {u"ann@example.org"_s}};

TransportSettings settingsFor(const SmtpServer &server)
{
    TransportSettings settings;
    settings.url = server.url();
    settings.timeouts = host::local::TransportTimeouts::uniform(10);
    return settings;
}

std::string shown(const SubmitResult &result)
{
    return result.reply.toStdString();
}

// A test server started with the options a test names; the test fails when it cannot start.
class SmtpTransportTest : public testing::Test
{
protected:
    void startServer(const SmtpServer::Options &options = {}) { ASSERT_TRUE(m_server.start(options)); }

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
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].sender, envelope.sender);
    EXPECT_EQ(received[0].recipients, envelope.recipients);
    EXPECT_EQ(received[0].data, wire);
}

TEST_F(SmtpTransportTest, KeepsOneConnectionOpenUntilClosed)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    SmtpTransport transport(settingsFor(m_server));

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
    bool permanent;
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

class Refusal : public SmtpTransportTest, public testing::WithParamInterface<RefusalCase>
{};

TEST_P(Refusal, GivesTheServersCodeAndTheNextMessagePasses)
{
    ASSERT_NO_FATAL_FAILURE(startServer(GetParam().options));
    SmtpTransport transport(settingsFor(m_server));

    const Envelope envelope{u"sender@example.org"_s, {u"ann@example.org"_s, u"refused@example.org"_s}};
    const SubmitResult partly = transport.submit(envelope, wireMessage("partly"));
    EXPECT_EQ(partly.status, Status::Accepted) << shown(partly);
    const QList<host::local::RecipientReply> &list = GetParam().permanent ? partly.refused : partly.deferred;
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].address, u"refused@example.org"_s);
    EXPECT_TRUE(list[0].reply.startsWith(GetParam().code)) << list[0].reply.toStdString();
    EXPECT_TRUE((GetParam().permanent ? partly.deferred : partly.refused).isEmpty());

    const Envelope onlyRefused{u"sender@example.org"_s, {u"refused@example.org"_s}};
    const SubmitResult refused = transport.submit(onlyRefused, wireMessage("refused"));
    EXPECT_EQ(refused.status, GetParam().status) << shown(refused);
    EXPECT_TRUE(refused.reply.startsWith(GetParam().code)) << shown(refused);

    const SubmitResult next = transport.submit(toAnn, wireMessage("next"));
    EXPECT_EQ(next.status, Status::Accepted) << shown(next);
    EXPECT_EQ(transport.lastNewConnections(), 0);
    const auto received = m_server.messages();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].recipients, toAnn.recipients);
    EXPECT_EQ(received[1].recipients, toAnn.recipients);
}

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
    ASSERT_NO_FATAL_FAILURE(startServer({.dropAfter = 2}));
    SmtpTransport transport(settingsFor(m_server));

    ASSERT_TRUE(transport.submit(toAnn, wireMessage("first")).accepted());
    const SubmitResult lost = transport.submit(toAnn, wireMessage("lost"));
    EXPECT_EQ(lost.status, Status::InDoubt) << shown(lost);
    EXPECT_FALSE(lost.reply.isEmpty());

    const SubmitResult third = transport.submit(toAnn, wireMessage("third"));
    EXPECT_EQ(third.status, Status::Accepted) << shown(third);
    EXPECT_EQ(transport.lastNewConnections(), 1);
    EXPECT_EQ(m_server.connectionCount(), 2);
    const auto received = m_server.messages();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].data, wireMessage("third"));
}

// A server that offers STARTTLS with a self-signed certificate and refuses mail in clear.
class StartTls : public SmtpTransportTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_certificate.create());
        ASSERT_NO_FATAL_FAILURE(startServer(
            {.certFile = m_certificate.certFile(), .keyFile = m_certificate.keyFile(), .requireTls = true}));
    }

    TestCertificate m_certificate;
};

TEST_F(StartTls, SendsOverTlsWhenTheCertificateIsTrusted)
{
    TransportSettings settings = settingsFor(m_server);
    settings.caFile = m_certificate.certFile();
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("secret"));

    ASSERT_EQ(result.status, Status::Accepted) << shown(result);
    EXPECT_EQ(m_server.connectionCount(), 1);
    EXPECT_EQ(m_server.ehloCount(), 2);   // greeted again after STARTTLS
    ASSERT_EQ(m_server.messages().size(), 1);
    EXPECT_EQ(m_server.messages()[0].data, wireMessage("secret"));
}

TEST_F(StartTls, RefusesAnUntrustedCertificate)
{
    SmtpTransport transport(settingsFor(m_server));

    const SubmitResult result = transport.submit(toAnn, wireMessage("secret"));

    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.contains(u"certificate"_s)) << shown(result);
    EXPECT_TRUE(m_server.messages().isEmpty());
}

// Only a host on this machine may receive mail in clear when its server offers no STARTTLS.
struct HostCase {
    const char *name;
    QString host;
    bool loopback;
    friend void PrintTo(const HostCase &c, std::ostream *os) { *os << c.name; }
};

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
    settings.url = u"smtp://[::ffff:127.0.0.1]:%1"_s.arg(server.port());
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("clear"));

    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.contains(u"STARTTLS"_s)) << shown(result);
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
    ASSERT_NO_FATAL_FAILURE(startServer({.authUser = u"mailer"_s, .authPassword = u"s3cret p\u00e4ss"_s}));
    TransportSettings settings = settingsFor(m_server);
    settings.userName = GetParam().userName;
    int asked = 0;
    settings.password = [&] {
        ++asked;
        return GetParam().password;
    };
    SmtpTransport transport(settings);

    for (const QByteArray subject : {"one", "two"}) {
        const SubmitResult result = transport.submit(toAnn, wireMessage(subject));
        EXPECT_EQ(result.status, GetParam().status) << shown(result);
        EXPECT_TRUE(result.reply.startsWith(GetParam().code)) << shown(result);
        transport.closeConnection();   // the second message logs in again
    }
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
    explicit HeldPort(bool listening) : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool ready = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0
            && getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0
            && (!listening || listen(m_socket, 4) == 0);
        m_port = ready ? ntohs(address.sin_port) : 0;
    }
    ~HeldPort()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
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
    HeldPort held(GetParam().listening);
    ASSERT_NE(held.port(), 0);
    TransportSettings settings;
    settings.url = u"smtp://127.0.0.1:%1"_s.arg(held.port());
    settings.timeouts = host::local::TransportTimeouts::uniform(1);
    SmtpTransport transport(settings);

    const SubmitResult result = transport.submit(toAnn, wireMessage("nowhere"));

    EXPECT_EQ(result.status, Status::TransientFailure) << shown(result);
    EXPECT_TRUE(result.reply.contains(GetParam().says, Qt::CaseInsensitive)) << shown(result);
}

INSTANTIATE_TEST_SUITE_P(Table, Unreachable,
                         testing::Values(UnreachableCase{"connection_refused", false,
                                                         u"Failed to connect to 127.0.0.1"_s},
                                         UnreachableCase{"server_never_greets", true, u"timeout"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

}   // namespace
