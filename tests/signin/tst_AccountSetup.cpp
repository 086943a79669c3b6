/*
 * Checks how a mail address is turned into a proposed sending server, and how that proposal leads
 * to an OAuth provider. proposeServer looks in a built-in table first, then asks for SRV records,
 * then for MX records, and returns nothing when none of them helps. The DNS is replaced by a
 * resolver that answers from hash tables and logs its questions, so the tests need no network and
 * can check the order of the lookups as well as the result.
 */
#include "host/signin/AccountSetup.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace host::signin;
using namespace Qt::StringLiterals;
using Security = ServerProposal::Security;
using SignIn = ServerProposal::SignIn;

namespace {

// DNS answers a test gives; every name asked is recorded.
class TableResolver final : public DnsResolver
{
public:
    // A name without an entry yields an empty list from QHash::value, which stands for a domain
    // with no such record.
    QHash<QString, QList<Srv>> srvRecords;
    QHash<QString, QList<Mx>> mxRecords;
    QStringList asked;

    QList<Srv> srv(const QString &name) override
    {
        // The question is logged before the lookup, so names without an answer are recorded too.
        // The prefix keeps SRV and MX questions apart in one list.
        asked.append(u"SRV "_s + name);
        return srvRecords.value(name);
    }
    QList<Mx> mx(const QString &domain) override
    {
        asked.append(u"MX "_s + domain);
        return mxRecords.value(domain);
    }
};

// One address with what should come of it. For a case with an empty transport the last two fields
// are not compared.
struct Case {
    const char *name;
    QString address;
    QString transport;   // empty: nothing proposed
    SignIn signIn;
    QString tenant;
};

}   // namespace

TEST(AccountSetup, ProposesTheServerFromTheTableThenSrvThenMx)
{
    TableResolver dns;
    // The lowest priority number wins, so mail2 with 20 drops out; between the two with 10, weight
    // 50 beats 5 and mail3 is expected. The trailing dot of a DNS name must not reach the setting.
    dns.srvRecords[u"_submissions._tcp.tls.example"_s] = {{u"mail2.tls.example."_s, 465, 20, 0},
                                                          {u"mail1.tls.example."_s, 465, 10, 5},
                                                          {u"mail3.tls.example."_s, 465, 10, 50}};
    // Priority 0 would win if both services were sorted together. It must lose, because
    // _submissions is settled before _submission is looked at.
    dns.srvRecords[u"_submission._tcp.tls.example"_s] = {{u"never.example."_s, 587, 0, 0}};
    dns.srvRecords[u"_submissions._tcp.starttls.example"_s] = {{u"."_s, 0, 0, 0}};   // not offered
    // The unusual port shows that the port comes from the record and not from a default for
    // STARTTLS.
    dns.srvRecords[u"_submission._tcp.starttls.example"_s] = {{u"smtp.starttls.example."_s, 2587, 0, 0}};
    dns.mxRecords[u"workspace.example"_s] = {{u"aspmx.l.google.com."_s, 1}};
    dns.mxRecords[u"contoso.example"_s] = {{u"contoso-example.mail.protection.outlook.com."_s, 0}};
    dns.mxRecords[u"elsewhere.example"_s] = {{u"mx.elsewhere.example."_s, 10}};
    dns.srvRecords[u"_submission._tcp.gmail.com"_s] = {{u"wrong.example."_s, 25, 0, 0}};   // the table wins

    const Case cases[] = {
        {"Gmail from the table", u"ann@gmail.com"_s, u"smtps://smtp.gmail.com:465"_s, SignIn::Google, {}},
        {"Outlook.com, upper case", u"Bob@Hotmail.COM"_s, u"smtp://smtp-mail.outlook.com:587"_s, SignIn::Microsoft,
         u"consumers"_s},
        {"Yahoo", u"c@yahoo.com"_s, u"smtps://smtp.mail.yahoo.com:465"_s, SignIn::Password, {}},
        {"iCloud", u"d@me.com"_s, u"smtp://smtp.mail.me.com:587"_s, SignIn::Password, {}},
        {"web.de", u"e@web.de"_s, u"smtp://smtp.web.de:587"_s, SignIn::Password, {}},
        {"Yandex", u"f@ya.ru"_s, u"smtps://smtp.yandex.ru:465"_s, SignIn::Password, {}},
        {"SRV: TLS first, lowest priority, heaviest",
         u"g@tls.example"_s,
         u"smtps://mail3.tls.example:465"_s,
         SignIn::Password,
         {}},
        {"SRV: '.' means none, STARTTLS next",
         u"h@starttls.example"_s,
         u"smtp://smtp.starttls.example:2587"_s,
         SignIn::Password,
         {}},
        {"MX at Google", u"i@workspace.example"_s, u"smtps://smtp.gmail.com:465"_s, SignIn::Google, {}},
        {"MX at Microsoft 365", u"j@contoso.example"_s, u"smtp://smtp.office365.com:587"_s, SignIn::Microsoft,
         u"contoso.example"_s},
        {"MX elsewhere", u"k@elsewhere.example"_s, {}, SignIn::Password, {}},
        {"no address", u"not an address"_s, {}, SignIn::Password, {}},
    };
    for (const Case &c : cases) {
        // Adds the case name to any failure inside the loop. An ASSERT that fails ends the whole
        // test, so later cases are then not run.
        SCOPED_TRACE(c.name);
        const auto proposal = proposeServer(c.address, dns);
        if (c.transport.isEmpty()) {
            EXPECT_FALSE(proposal.has_value());
            continue;
        }
        ASSERT_TRUE(proposal.has_value());
        EXPECT_EQ(proposal->transportSetting(), c.transport);
        EXPECT_EQ(proposal->signIn, c.signIn);
        EXPECT_EQ(proposal->tenant, c.tenant);
        EXPECT_FALSE(proposal->source.isEmpty());
    }
}

TEST(AccountSetup, AsksTheDnsOnlyWhenTheTableDoesNotKnowTheDomain)
{
    TableResolver dns;
    ASSERT_TRUE(proposeServer(u"ann@gmail.com"_s, dns));
    EXPECT_TRUE(dns.asked.isEmpty());
    // The domain is lower-cased before it is asked. The first call left the log empty, so the list
    // below holds just this call's questions, in order and without repeats.
    EXPECT_FALSE(proposeServer(u"ann@Example.ORG"_s, dns));
    EXPECT_EQ(dns.asked,
              (QStringList{u"SRV _submissions._tcp.example.org"_s, u"SRV _submission._tcp.example.org"_s,
                           u"MX example.org"_s}));
}

TEST(AccountSetup, AProposalSignsInWithItsProviderAndTenant)
{
    ServerProposal proposal;
    proposal.signIn = SignIn::Microsoft;
    proposal.tenant = u"contoso.example"_s;
    const auto provider = proposalProvider(proposal);
    ASSERT_TRUE(provider);
    // The tenant becomes a part of the sign-in address's path, so each organisation signs in at
    // its own endpoint.
    EXPECT_EQ(provider->authorizationUrl.toString(),
              u"https://login.microsoftonline.com/contoso.example/oauth2/v2.0/authorize"_s);
    EXPECT_TRUE(provider->scopes.contains(u"https://outlook.office.com/SMTP.Send"_s));
    // Microsoft hands out a refresh token only when this scope is asked for; without it the user
    // would have to sign in again when the access token expires.
    EXPECT_TRUE(provider->scopes.contains(u"offline_access"_s));
    EXPECT_TRUE(provider->clientId.isEmpty());   // the organisation's registration, never ours
    // Only the sign-in kind changes; the tenant set above stays in the proposal and does not
    // disturb the Google provider.
    proposal.signIn = SignIn::Google;
    EXPECT_EQ(proposalProvider(proposal)->scopes.first(), u"https://mail.google.com/"_s);
    // An empty device address means that this provider offers no sign-in by device code.
    EXPECT_TRUE(proposalProvider(proposal)->deviceUrl.isEmpty());
    proposal.signIn = SignIn::Password;
    // Password sign-in needs no OAuth, so there is no provider to return.
    EXPECT_FALSE(proposalProvider(proposal));
}
