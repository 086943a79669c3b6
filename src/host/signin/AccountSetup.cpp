/*
 * Finds a submission server for a mail address and the OAuth provider that goes with it.
 * proposeServer() reduces the address to its domain, then tries the built-in table, SRV records
 * and MX records in that order; the first hit ends the search, so a table hit costs no DNS query.
 * The DNS steps see only the DnsResolver interface, which SystemResolver serves by running each
 * QDnsLookup to its end. A failed lookup and a missing record look the same here, an empty list,
 * and the search moves on.
 */
#include "AccountSetup.h"

#include <QDnsLookup>
#include <QEventLoop>
#include <QHostAddress>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace host::signin {
namespace {

using Security = ServerProposal::Security;
using SignIn = ServerProposal::SignIn;

struct KnownProvider {
    QStringList domains;
    QString name;
    QString host;
    int port;
    Security security;
    SignIn signIn;
    QString tenant;
};

// The big providers' submission servers. Yahoo, iCloud, Fastmail, GMX, web.de, mail.ru and
// Yandex take an app password (made in the account's security settings), not the account's.
const QList<KnownProvider> &knownProviders()
{
    // Matched as whole strings against the lower-cased domain from addressDomain(): entries must
    // be lower case, and a subdomain such as mail.yahoo.com would need an entry of its own.
    static const QList<KnownProvider> table{
        {{u"outlook.com"_s, u"hotmail.com"_s, u"live.com"_s, u"msn.com"_s, u"outlook.de"_s, u"hotmail.de"_s,
          u"hotmail.co.uk"_s, u"hotmail.fr"_s, u"live.de"_s, u"live.co.uk"_s},
         u"Outlook.com"_s,
         u"smtp-mail.outlook.com"_s,
         587,
         Security::StartTls,
         SignIn::Microsoft,
         u"consumers"_s},
        {{u"gmail.com"_s, u"googlemail.com"_s},
         u"Gmail"_s,
         u"smtp.gmail.com"_s,
         465,
         Security::Tls,
         SignIn::Google,
         {}},
        {{u"yahoo.com"_s, u"ymail.com"_s, u"rocketmail.com"_s, u"yahoo.de"_s, u"yahoo.co.uk"_s, u"yahoo.fr"_s},
         u"Yahoo"_s,
         u"smtp.mail.yahoo.com"_s,
         465,
         Security::Tls,
         SignIn::Password,
         {}},
        {{u"icloud.com"_s, u"me.com"_s, u"mac.com"_s},
         u"iCloud"_s,
         u"smtp.mail.me.com"_s,
         587,
         Security::StartTls,
         SignIn::Password,
         {}},
        {{u"fastmail.com"_s, u"fastmail.fm"_s},
         u"Fastmail"_s,
         u"smtp.fastmail.com"_s,
         465,
         Security::Tls,
         SignIn::Password,
         {}},
        {{u"gmx.net"_s, u"gmx.de"_s, u"gmx.at"_s, u"gmx.ch"_s},
         u"GMX"_s,
         u"mail.gmx.net"_s,
         465,
         Security::Tls,
         SignIn::Password,
         {}},
        {{u"gmx.com"_s}, u"GMX"_s, u"mail.gmx.com"_s, 465, Security::Tls, SignIn::Password, {}},
        {{u"web.de"_s}, u"web.de"_s, u"smtp.web.de"_s, 587, Security::StartTls, SignIn::Password, {}},
        {{u"mail.ru"_s, u"inbox.ru"_s, u"list.ru"_s, u"bk.ru"_s},
         u"Mail.ru"_s,
         u"smtp.mail.ru"_s,
         465,
         Security::Tls,
         SignIn::Password,
         {}},
        {{u"yandex.ru"_s, u"yandex.com"_s, u"ya.ru"_s},
         u"Yandex"_s,
         u"smtp.yandex.ru"_s,
         465,
         Security::Tls,
         SignIn::Password,
         {}},
    };
    return table;
}

ServerProposal fromKnown(const KnownProvider &known, const QString &source)
{
    return {known.name, known.host, known.port, known.security, known.signIn, known.tenant, source};
}

std::optional<ServerProposal> fromSrv(const QString &domain, DnsResolver &resolver)
{
    // In order of preference: STARTTLS is asked for only when the TLS service yields no usable
    // record.
    const std::pair<QString, Security> services[] = {{u"_submissions._tcp."_s, Security::Tls},
                                                     {u"_submission._tcp."_s, Security::StartTls}};
    for (const auto &[prefix, security] : services) {
        QList<DnsResolver::Srv> records = resolver.srv(prefix + domain);
        // Lowest priority first, then the heaviest (RFC 2782's random pick is for load; a proposal
        // needs one answer the user can check).
        std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
            // With priority/weight 20/100, 10/5 and 10/60 the order becomes 10/60, 10/5, 20/100,
            // and 10/60 is proposed.
            return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
        });
        // Only the first record counts: the body either returns it or breaks, and the break leaves
        // this inner loop alone, so the next service is still tried.
        for (const DnsResolver::Srv &record : records) {
            // "mail.example.org." loses its root dot, and "." becomes empty, which the next test
            // catches.
            const QString target = record.target.endsWith(u'.') ? record.target.chopped(1) : record.target;
            if (target.isEmpty() || record.port <= 0)
                break;   // "." : the domain says it offers no such service
            return ServerProposal{domain,
                                  target.toLower(),
                                  record.port,
                                  security,
                                  SignIn::Password,
                                  {},
                                  u"the SRV record %1%2"_s.arg(prefix, domain)};
        }
    }
    return std::nullopt;
}

// Returns at the first exchange it recognises, in the order the resolver gives; others are
// skipped, so a domain with a foreign first MX can still match on a later one.
std::optional<ServerProposal> fromMx(const QString &domain, DnsResolver &resolver)
{
    for (const DnsResolver::Mx &record : resolver.mx(domain)) {
        QString exchange = record.exchange.toLower();
        if (exchange.endsWith(u'.'))
            exchange.chop(1);
        const QString source = u"the MX record %1 of %2"_s.arg(exchange, domain);
        // The leading dot keeps a name such as mx.notgoogle.com from matching; aspmx.l.google.com
        // does match.
        if (exchange.endsWith(u".google.com"_s) || exchange.endsWith(u".googlemail.com"_s)
            || exchange == u"smtp.google.com"_s)
            return ServerProposal{
                u"Google Workspace"_s, u"smtp.gmail.com"_s, 465, Security::Tls, SignIn::Google, {}, source};
        if (exchange.endsWith(u".mail.protection.outlook.com"_s))
            // The domain names its tenant: the sign-in goes to the organisation's own.
            return ServerProposal{u"Microsoft 365"_s,
                                  u"smtp.office365.com"_s,
                                  587,
                                  Security::StartTls,
                                  SignIn::Microsoft,
                                  domain,
                                  source};
    }
    return std::nullopt;
}

}   // namespace

QString ServerProposal::transportSetting() const
{
    // StartTls gets the plain smtp scheme, since that connection starts unencrypted and is
    // upgraded; smtps stands for TLS from the first byte.
    return u"%1://%2:%3"_s.arg(security == Security::Tls ? u"smtps"_s : u"smtp"_s, host).arg(port);
}

QString addressDomain(const QString &address)
{
    // The last @ splits the address, because a quoted local part may hold one too. At 0 nothing
    // stands before it, so "@example.org" counts as no address.
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0)
        return {};
    // The trip through ACE brings the Unicode and the punycode spelling of a domain to one form
    // for the table and DNS. toAce() gives nothing for an invalid host name, so the result is then
    // empty.
    return QUrl::fromAce(QUrl::toAce(address.mid(at + 1).trimmed())).toLower();
}

std::optional<ServerProposal> proposeServer(const QString &address, DnsResolver &resolver)
{
    const QString domain = addressDomain(address);
    if (domain.isEmpty())
        return std::nullopt;
    for (const KnownProvider &known : knownProviders()) {
        if (known.domains.contains(domain))
            return fromKnown(known, u"the built-in list of providers"_s);
    }
    // SRV goes first, so a domain that publishes its own submission server gets that one even when
    // its MX points to Google or Microsoft.
    if (auto found = fromSrv(domain, resolver))
        return found;
    return fromMx(domain, resolver);
}

std::optional<OAuthProvider> proposalProvider(const ServerProposal &proposal)
{
    // Password sign-in has no OAuth provider, so it leaves the switch and ends in nullopt.
    switch (proposal.signIn) {
    case SignIn::Microsoft: return microsoftProvider(proposal.tenant);
    case SignIn::Google: return googleProvider();
    case SignIn::Password: break;
    }
    return std::nullopt;
}

namespace {

// Runs one lookup to its end on this thread.
template <typename Read>
auto lookUp(QDnsLookup::Type type, const QString &name, const QString &nameserver, Read read)
{
    QDnsLookup lookup(type, name);
    if (!nameserver.isEmpty())
        lookup.setNameserver(QHostAddress(nameserver));
    QEventLoop loop;
    // Connected before the lookup starts, so its end cannot be missed.
    QObject::connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
    lookup.lookup();
    // A quit() before exec() has no effect, so entering the loop after the lookup has finished
    // would wait forever.
    if (!lookup.isFinished())
        loop.exec();
    // read must return its result by value: lookup is destroyed when this function returns.
    return read(lookup);
}

}   // namespace

QList<DnsResolver::Srv> SystemResolver::srv(const QString &name)
{
    return lookUp(QDnsLookup::SRV, name, m_nameserver, [](const QDnsLookup &lookup) {
        QList<Srv> records;
        if (lookup.error() == QDnsLookup::NoError) {
            for (const QDnsServiceRecord &record : lookup.serviceRecords())
                records.append({record.target(), record.port(), record.priority(), record.weight()});
        }
        return records;
    });
}

QList<DnsResolver::Mx> SystemResolver::mx(const QString &domain)
{
    return lookUp(QDnsLookup::MX, domain, m_nameserver, [](const QDnsLookup &lookup) {
        QList<Mx> records;
        if (lookup.error() == QDnsLookup::NoError) {
            for (const QDnsMailExchangeRecord &record : lookup.mailExchangeRecords())
                records.append({record.exchange(), record.preference()});
        }
        // Lowest preference number first; fromMx() takes the records as they come and relies on
        // this.
        std::sort(records.begin(), records.end(), [](const Mx &a, const Mx &b) { return a.preference < b.preference; });
        return records;
    });
}

}   // namespace host::signin
