#include "SmtpSasl.h"

#include <gsasl.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

// GNU SASL's library context, made once for the program; sessions started from it may run
// on several threads at once.
Gsasl *library()
{
    static Gsasl *const context = [] {
        Gsasl *made = nullptr;
        return gsasl_init(&made) == GSASL_OK ? made : nullptr;
    }();
    return context;
}

struct SessionDeleter {
    void operator()(Gsasl_session *session) const { gsasl_finish(session); }
};

// Any mechanism GNU SASL has a client for; it does the SASLprep of the password and, for
// SCRAM, checks the server's signature in the last step.
class GsaslClient final : public SaslClient
{
public:
    GsaslClient(QByteArray mechanism, Gsasl_session *session, bool clientFirst)
        : m_mechanism(std::move(mechanism)), m_session(session), m_clientFirst(clientFirst)
    {
    }

    QByteArray mechanism() const override { return m_mechanism; }

    std::optional<QByteArray> initialResponse() override
    {
        if (!m_clientFirst)
            return std::nullopt;
        auto first = respond({});
        return first ? std::optional<QByteArray>(first.value()) : std::nullopt;
    }

    mm::Result<QByteArray> respond(const QByteArray &challenge) override
    {
        char *output = nullptr;
        size_t length = 0;
        const int code = gsasl_step(m_session.get(), challenge.constData(), size_t(challenge.size()), &output, &length);
        const std::unique_ptr<char, decltype(&gsasl_free)> owned(output, &gsasl_free);
        if (code != GSASL_OK && code != GSASL_NEEDS_MORE) {
            return mm::ResultError{u"%1 sign-in stopped: %2"_s.arg(QString::fromLatin1(m_mechanism),
                                                                   QString::fromUtf8(gsasl_strerror(code)))};
        }
        return QByteArray(output, qsizetype(length));
    }

private:
    QByteArray m_mechanism;
    std::unique_ptr<Gsasl_session, SessionDeleter> m_session;
    bool m_clientFirst;
};

struct Mechanism {
    const char *name;
    bool clientFirst;   // sends a response with the AUTH command
};
// Strongest first: SCRAM never sends the password and proves the server knows it too.
constexpr Mechanism preferred[] = {
    {"SCRAM-SHA-256", true},
    {"SCRAM-SHA-1", true},
    {"PLAIN", true},
    {"LOGIN", false},
};

// OAUTHBEARER (RFC 7628) and XOAUTH2: the token goes with AUTH; a server that refuses it
// sends its error as a challenge, which the client answers to end the exchange.
class TokenClient final : public SaslClient
{
public:
    TokenClient(QByteArray mechanism, const SaslCredentials &credentials) : m_mechanism(std::move(mechanism))
    {
        const bool bearer = m_mechanism == "OAUTHBEARER";
        m_initial = bearer ? host::signin::oauthBearerInitialResponse(credentials.userName, credentials.host,
                                                                      credentials.port, credentials.accessToken)
                           : host::signin::xoauth2InitialResponse(credentials.userName, credentials.accessToken);
        m_acknowledgement = bearer ? host::signin::oauthBearerErrorAcknowledgement()
                                   : host::signin::xoauth2ErrorAcknowledgement();
    }

    QByteArray mechanism() const override { return m_mechanism; }
    std::optional<QByteArray> initialResponse() override { return m_initial; }
    mm::Result<QByteArray> respond(const QByteArray &challenge) override
    {
        m_error = host::signin::parseSaslOAuthError(challenge.toBase64());
        return m_acknowledgement;
    }
    std::optional<host::signin::SaslOAuthError> oauthError() const override { return m_error; }

private:
    QByteArray m_mechanism;
    QByteArray m_initial;
    QByteArray m_acknowledgement;
    std::optional<host::signin::SaslOAuthError> m_error;
};

constexpr const char *tokenMechanisms[] = {"OAUTHBEARER", "XOAUTH2"};

}   // namespace

std::unique_ptr<SaslClient> chooseSasl(const QStringList &offered, const SaslCredentials &credentials)
{
    if (!credentials.accessToken.isEmpty()) {
        for (const char *name : tokenMechanisms) {
            if (offered.contains(QLatin1StringView(name)))
                return std::make_unique<TokenClient>(name, credentials);
        }
        return nullptr;
    }
    Gsasl *context = library();
    if (!context)
        return nullptr;
    for (const Mechanism &mechanism : preferred) {
        if (!offered.contains(QLatin1StringView(mechanism.name)) || !gsasl_client_support_p(context, mechanism.name))
            continue;
        Gsasl_session *session = nullptr;
        if (gsasl_client_start(context, mechanism.name, &session) != GSASL_OK)
            continue;
        gsasl_property_set(session, GSASL_AUTHID, credentials.userName.toUtf8().constData());
        gsasl_property_set(session, GSASL_PASSWORD, credentials.password.toUtf8().constData());
        return std::make_unique<GsaslClient>(mechanism.name, session, mechanism.clientFirst);
    }
    return nullptr;
}

QStringList knownSaslMechanisms(const SaslCredentials &credentials)
{
    QStringList names;
    if (!credentials.accessToken.isEmpty()) {
        for (const char *name : tokenMechanisms)
            names.append(QString::fromLatin1(name));
        return names;
    }
    for (const Mechanism &mechanism : preferred)
        names.append(QString::fromLatin1(mechanism.name));
    return names;
}

}   // namespace host::local
