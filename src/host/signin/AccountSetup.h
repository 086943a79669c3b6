#pragma once

#include "OAuthProvider.h"

#include <QList>
#include <QString>

#include <optional>

namespace host::signin {

// The DNS answers account set-up needs. Real: SystemResolver; tests give their own answers.
class DnsResolver
{
public:
    struct Srv {
        QString target;   // "." : the service is not offered at this domain (RFC 6186)
        int port = 0;
        int priority = 0;
        int weight = 0;
    };
    struct Mx {
        QString exchange;
        int preference = 0;
    };

    virtual ~DnsResolver() = default;
    // Empty when there is no such record or the lookup failed.
    virtual QList<Srv> srv(const QString &name) = 0;
    virtual QList<Mx> mx(const QString &domain) = 0;
};

// The system's resolver (Qt's QDnsLookup), or the one at `nameserver`. Blocking: each call runs
// a local event loop until the answer comes; never on a window thread.
class SystemResolver final : public DnsResolver
{
public:
    explicit SystemResolver(QString nameserver = {}) : m_nameserver(std::move(nameserver)) {}
    QList<Srv> srv(const QString &name) override;
    QList<Mx> mx(const QString &domain) override;

private:
    QString m_nameserver;
};

// The submission server proposed for an address, for the user to accept or change.
struct ServerProposal {
    enum class Security { StartTls, Tls };
    enum class SignIn { Password, Microsoft, Google };

    QString providerName;   // "Gmail", "Microsoft 365", ... ; the domain for SRV records
    QString host;
    int port = 587;
    Security security = Security::StartTls;
    SignIn signIn = SignIn::Password;
    QString tenant;   // Microsoft: the tenant to sign in at ("consumers", or the domain)
    QString source;   // how it was found, for the user

    // "smtp://host:port" or "smtps://host:port", the Transport setting.
    QString transportSetting() const;
};

// The domain of an address ("ann@Example.ORG" -> "example.org"); empty for no address.
QString addressDomain(const QString &address);

// Looks the address's domain up: the built-in table of the big providers, then the domain's
// SRV records _submissions._tcp (TLS) and _submission._tcp (STARTTLS), then its MX records for
// domains whose mail is at Google or Microsoft. nullopt: nothing found, the user types it.
std::optional<ServerProposal> proposeServer(const QString &address, DnsResolver &resolver);

// The provider a proposal signs in with (without the user's app registration).
std::optional<OAuthProvider> proposalProvider(const ServerProposal &proposal);

}   // namespace host::signin
