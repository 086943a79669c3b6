/*
 * Reads the host's settings from the settings store, writes them back, and derives from them what
 * sign-in, sending and inbox reading need. Values stay close to their stored text in HostSettings;
 * the free functions interpret them on each call, so a changed setting takes effect the next time
 * one is asked. TransportChoice does the same for the transport string and also turns it back into
 * text. Reading goes in a fixed order because some defaults depend on settings read before them. A
 * key must be spelled alike in read and write, or its value is lost on the next start.
 */
#include "HostSettings.h"

#include "host/local/LocalStore.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <array>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Shared by the code that builds and the code that parses a pickup setting, so the two cannot
// drift apart.
const QString pickupPrefix = u"pickup:"_s;
const QString yes = u"Yes"_s;
const QString no = u"No"_s;

// The environment comes first, then the password database; the fixed word "user" covers an account
// with no entry there, so the result is not empty in that case either.
QString userName()
{
    if (QString user = qEnvironmentVariable("USER"); !user.isEmpty())
        return user;
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : u"user"_s;
}

// The full name of the user's account (its first comment field), else the login name.
QString fullUserName()
{
    const passwd *entry = getpwuid(getuid());
    // The field is comma-separated, so "Full Name,Room 4" gives "Full Name". The text is copied
    // into a QString here, before userName may call getpwuid again and overwrite the static entry.
    const QString fullName = entry && entry->pw_gecos
        ? QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).trimmed()
        : QString();
    return fullName.isEmpty() ? userName() : fullName;
}

// The keys of the time-outs, with the member each one sets.
std::array<std::pair<QString, int *>, 7> timeoutKeys(host::local::TransportTimeouts &timeouts)
{
    // One table serves both read and write, so a time-out added here is loaded and saved alike.
    // The pointers lead into the caller's object, which must outlive the array.
    return {{{u"TimeoutConnect"_s, &timeouts.connect},
             {u"TimeoutGreeting"_s, &timeouts.greeting},
             {u"TimeoutCommand"_s, &timeouts.command},
             {u"TimeoutDataStart"_s, &timeouts.dataStart},
             {u"TimeoutDataBlock"_s, &timeouts.dataBlock},
             {u"TimeoutFinalDot"_s, &timeouts.finalDot},
             {u"IdleSeconds"_s, &timeouts.idle}}};
}

}   // namespace

QString smtpAccount(const HostSettings &settings)
{
    const auto choice = TransportChoice::fromSetting(settings.transport, settings.storeRoot);
    return u"%1@%2:%3"_s.arg(settings.smtpUser, choice.smtpHost).arg(choice.smtpPort);
}

std::optional<host::signin::OAuthProvider> signInProvider(const HostSettings &settings)
{
    using Kind = host::signin::OAuthProvider::Kind;
    const auto kind = host::signin::kindFromSetting(settings.signIn);
    if (!kind)
        return std::nullopt;
    host::signin::OAuthProvider provider;
    switch (*kind) {
    case Kind::Microsoft: provider = host::signin::microsoftProvider(settings.oauthTenant); break;
    case Kind::Google: provider = host::signin::googleProvider(); break;
    case Kind::Other: break;
    }
    // Addresses and scopes that are set replace a preset's (a national cloud of Microsoft's, a
    // proxy of the organisation's); an Other provider has only these.
    const auto replace = [](QUrl &url, const QString &setting) {
        // A preset address survives only when the setting is blank and the preset is not empty.
        // With neither present the address becomes an empty QUrl.
        if (!setting.trimmed().isEmpty() || url.isEmpty())
            url = QUrl(setting.trimmed());
    };
    replace(provider.authorizationUrl, settings.oauthAuthorizationUrl);
    replace(provider.tokenUrl, settings.oauthTokenUrl);
    replace(provider.deviceUrl, settings.oauthDeviceUrl);
    // Scopes are replaced as a whole, not merged with the preset's. Skipping empty parts means
    // that a setting of spaces alone counts as not set.
    if (const QStringList scopes = settings.oauthScopes.split(u' ', Qt::SkipEmptyParts); !scopes.isEmpty())
        provider.scopes = scopes;
    provider.clientId = settings.oauthClientId.trimmed();
    provider.clientSecret = settings.oauthClientSecret.trimmed();
    return provider;
}

QString refreshTokenAccount(const HostSettings &settings)
{
    const auto provider = signInProvider(settings);
    // The provider is part of the key, so tokens of two providers for the same user stay apart.
    // Without a provider that part is empty: "oauth::user".
    return u"oauth:%1:%2"_s.arg(provider ? host::signin::kindSetting(provider->kind) : QString(), settings.smtpUser);
}

host::local::TransportSettings transportSettings(const HostSettings &settings)
{
    host::local::TransportSettings transport;
    transport.url = settings.transport;
    transport.userName = settings.smtpUser;
    transport.timeouts = settings.timeouts;
    transport.trustedCertificates = settings.trustedCertificates;
    transport.pinnedCertificate = settings.pinnedCertificate;
    return transport;
}

void applyProposal(HostSettings &settings, const QString &address, const host::signin::ServerProposal &proposal)
{
    settings.transport = proposal.transportSetting();
    settings.smtpUser = address;
    const auto provider = host::signin::proposalProvider(proposal);
    // An empty setting switches the account back to a password, so a provider left from an earlier
    // account does not linger. The old tenant is kept in that case, as nothing uses it without a
    // provider.
    settings.signIn = provider ? host::signin::kindSetting(provider->kind) : QString();
    if (provider)
        settings.oauthTenant = proposal.tenant;
}

host::local::InboxSettings inboxSettings(const HostSettings &settings)
{
    using Kind = host::local::InboxSettings::Kind;
    host::local::InboxSettings inbox;
    inbox.moveTo = settings.inboxMoveTo.trimmed();
    // An IMAP host wins over a Maildir folder when both are set. With neither, the kind keeps its
    // initial value and only moveTo is filled in.
    if (!settings.inboxImapHost.isEmpty()) {
        inbox.kind = Kind::Imap;
        inbox.imap.host = settings.inboxImapHost;
        inbox.imap.port = quint16(settings.inboxImapPort);
        inbox.imap.security = settings.inboxImapStartTls ? inbox::ImapSecurity::StartTls : inbox::ImapSecurity::Tls;
        inbox.imap.user = settings.inboxImapUser;
        // A stored but empty folder gets past the default in read, so it is caught again here.
        inbox.imap.folder = settings.inboxImapFolder.isEmpty() ? u"INBOX"_s : settings.inboxImapFolder;
        inbox.imap.caFile = settings.trustedCertificates;
    } else if (!settings.inboxMaildir.isEmpty()) {
        inbox.kind = Kind::Maildir;
        inbox.maildir = settings.inboxMaildir;
    }
    return inbox;
}

QString imapAccount(const HostSettings &settings)
{
    return u"%1@%2:%3"_s.arg(settings.inboxImapUser, settings.inboxImapHost).arg(settings.inboxImapPort);
}

bool inboxSignsIn(const HostSettings &settings)
{
    // Without the check for an empty user, two empty names would compare as equal and count as the
    // same account.
    return signInProvider(settings).has_value() && !settings.smtpUser.isEmpty()
        && settings.inboxImapUser.compare(settings.smtpUser, Qt::CaseInsensitive) == 0;
}

QString HostSettings::defaultTransport(const QString &storeRoot)
{
    return pickupPrefix + QDir(storeRoot).filePath(u"Pickup"_s);
}

HostSettings HostSettings::read(const host::SettingsStore &store)
{
    // Lets the lines below name just a key and its default; the application and section are the
    // same for all of them.
    const auto get = [&store](const QString &key, const QString &defaultValue) {
        return store.GetSetting(hostAppName, hostSection, key, defaultValue);
    };
    HostSettings settings;
    // Must come before the transport, whose default is a folder inside this root.
    settings.storeRoot = get(u"StoreRoot"_s, host::local::LocalStore::defaultRoot());
    settings.transport = get(u"Transport"_s, defaultTransport(settings.storeRoot));
    settings.identityName = get(u"IdentityName"_s, fullUserName());
    settings.identityAddress = get(u"IdentityAddress"_s, {});
    // Has to be noted before the fallback below fills the address in, as the two cases look alike
    // afterwards.
    settings.identityChosen = !settings.identityAddress.isEmpty();
    if (!settings.identityChosen)
        settings.identityAddress = userName() + u"@localhost"_s;
    settings.smtpUser = get(u"SmtpUser"_s, {});
    settings.signIn = get(u"SignIn"_s, {});
    settings.oauthClientId = get(u"OAuthClientId"_s, {});
    settings.oauthClientSecret = get(u"OAuthClientSecret"_s, {});
    settings.oauthTenant = get(u"OAuthTenant"_s, {});
    settings.oauthAuthorizationUrl = get(u"OAuthAuthorizationUrl"_s, {});
    settings.oauthTokenUrl = get(u"OAuthTokenUrl"_s, {});
    settings.oauthDeviceUrl = get(u"OAuthDeviceUrl"_s, {});
    settings.oauthScopes = get(u"OAuthScopes"_s, {});
    settings.syncToDisk = get(u"SyncToDisk"_s, no) == yes;
    // A number that cannot be read is its default; a negative one is no limit.
    const auto number = [&get](const QString &key, int defaultValue, int highest) {
        bool ok = false;
        const int value = get(key, QString::number(defaultValue)).toInt(&ok);
        return ok ? std::clamp(value, 0, highest) : defaultValue;
    };
    // Zero is raised to 1 here, because it would leave no connection to deliver with; in the
    // throttle limits below zero is a real value and is kept.
    settings.connections = std::max(1, number(u"Connections"_s, 4, 16));
    settings.throttle.perMinute = number(u"MessagesPerMinute"_s, 0, 1000000);
    settings.throttle.perHour = number(u"MessagesPerHour"_s, 0, 1000000);
    settings.throttle.perDay = number(u"MessagesPerDay"_s, 0, 1000000);
    settings.throttle.recipientsPerMessage = number(u"RecipientsPerMessage"_s, 0, 100000);
    settings.throttle.pauseSeconds = number(u"PauseSeconds"_s, 0, 86400);
    // The value a member was constructed with serves as its default, so it is read through the
    // pointer before being overwritten. Results lie between 1 and 86400 seconds.
    for (const auto &[key, seconds] : timeoutKeys(settings.timeouts))
        *seconds = std::max(1, number(key, *seconds, 86400));
    settings.trustedCertificates = get(u"TrustedCertificates"_s, {});
    settings.pinnedCertificate = get(u"PinnedCertificate"_s, {});
    settings.keepRunsDays = number(u"KeepRunsDays"_s, 0, 100000);
    // Read apart from the others because it is 64 bits wide. Text that cannot be parsed gives 0,
    // and a negative number is raised to 0, which means no limit.
    settings.messageSizeLimit = std::max<qint64>(0, get(u"MessageSizeLimit"_s, u"0"_s).toLongLong());
    settings.inboxImapHost = get(u"InboxImapHost"_s, {}).trimmed();
    // Read before the port, whose default follows from it: 143 with STARTTLS, else 993. Any text
    // other than "starttls" means TLS from the start.
    settings.inboxImapStartTls = get(u"InboxImapSecurity"_s, u"tls"_s).compare(u"starttls"_s, Qt::CaseInsensitive) == 0;
    settings.inboxImapPort = std::max(1, number(u"InboxImapPort"_s, settings.inboxImapStartTls ? 143 : 993, 65535));
    // Falls back on the SMTP user, which therefore has to be read earlier. With that default
    // inboxSignsIn sees the same user on both sides.
    settings.inboxImapUser = get(u"InboxImapUser"_s, settings.smtpUser);
    settings.inboxImapFolder = get(u"InboxImapFolder"_s, u"INBOX"_s);
    settings.inboxMaildir = get(u"InboxMaildir"_s, {});
    settings.inboxMoveTo = get(u"InboxMoveTo"_s, {});
    settings.inboxIntervalMinutes = number(u"InboxIntervalMinutes"_s, 15, 10080);
    settings.softBouncesToSuppress = std::max(1, number(u"SoftBouncesToSuppress"_s, 3, 1000));
    return settings;
}

mm::Result<> HostSettings::write(host::SettingsStore &store) const
{
    // Numbers and flags are turned into the same text that read parses. The time-outs are missing
    // here because they are written from their own table below.
    const std::pair<QString, QString> values[] = {
        {u"StoreRoot"_s, storeRoot},
        {u"Transport"_s, transport},
        {u"IdentityName"_s, identityName},
        {u"IdentityAddress"_s, identityAddress},
        {u"SmtpUser"_s, smtpUser},
        {u"SignIn"_s, signIn},
        {u"OAuthClientId"_s, oauthClientId},
        {u"OAuthClientSecret"_s, oauthClientSecret},
        {u"OAuthTenant"_s, oauthTenant},
        {u"OAuthAuthorizationUrl"_s, oauthAuthorizationUrl},
        {u"OAuthTokenUrl"_s, oauthTokenUrl},
        {u"OAuthDeviceUrl"_s, oauthDeviceUrl},
        {u"OAuthScopes"_s, oauthScopes},
        {u"SyncToDisk"_s, syncToDisk ? yes : no},
        {u"Connections"_s, QString::number(connections)},
        {u"MessagesPerMinute"_s, QString::number(throttle.perMinute)},
        {u"MessagesPerHour"_s, QString::number(throttle.perHour)},
        {u"MessagesPerDay"_s, QString::number(throttle.perDay)},
        {u"RecipientsPerMessage"_s, QString::number(throttle.recipientsPerMessage)},
        {u"PauseSeconds"_s, QString::number(throttle.pauseSeconds)},
        {u"TrustedCertificates"_s, trustedCertificates},
        {u"PinnedCertificate"_s, pinnedCertificate},
        {u"KeepRunsDays"_s, QString::number(keepRunsDays)},
        {u"MessageSizeLimit"_s, QString::number(messageSizeLimit)},
        {u"InboxImapHost"_s, inboxImapHost},
        {u"InboxImapPort"_s, QString::number(inboxImapPort)},
        {u"InboxImapSecurity"_s, inboxImapStartTls ? u"starttls"_s : u"tls"_s},
        {u"InboxImapUser"_s, inboxImapUser},
        {u"InboxImapFolder"_s, inboxImapFolder},
        {u"InboxMaildir"_s, inboxMaildir},
        {u"InboxMoveTo"_s, inboxMoveTo},
        {u"InboxIntervalMinutes"_s, QString::number(inboxIntervalMinutes)},
        {u"SoftBouncesToSuppress"_s, QString::number(softBouncesToSuppress)},
    };
    for (const auto &[key, value] : values) {
        // The first failure ends the writing and is returned. Keys saved before it keep their new
        // values, so the store may then hold a mix of old and new settings.
        if (auto saved = store.SaveSetting(hostAppName, hostSection, key, value); !saved)
            return saved;
    }
    // timeoutKeys needs an object it may change, and this method is const, so the table points
    // into a copy.
    host::local::TransportTimeouts seconds = timeouts;
    for (const auto &[key, value] : timeoutKeys(seconds)) {
        if (auto saved = store.SaveSetting(hostAppName, hostSection, key, QString::number(*value)); !saved)
            return saved;
    }
    return {};
}

TransportChoice TransportChoice::fromSetting(const QString &setting, const QString &storeRoot)
{
    TransportChoice choice;
    // Set whatever the kind turns out to be, so that a later switch to pickup already has a folder
    // to start from.
    choice.pickupFolder = QDir(storeRoot).filePath(u"Pickup"_s);
    if (setting == u"sendmail"_s) {
        choice.kind = Kind::Sendmail;
        return choice;
    }
    const QUrl url(setting, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == u"smtp"_s || url.scheme() == u"smtps"_s) && !url.host().isEmpty()) {
        choice.kind = Kind::Smtp;
        choice.smtpHost = url.host();
        choice.security = url.scheme() == u"smtps"_s ? Security::Tls : Security::StartTls;
        choice.smtpPort = url.port(choice.security == Security::Tls ? 465 : 25);   // as the transport does
        return choice;
    }
    // A bare "pickup:" has no folder after the prefix, so it keeps the store's own, as does a
    // setting that nothing above recognised.
    if (setting.startsWith(pickupPrefix) && setting.size() > pickupPrefix.size())
        choice.pickupFolder = setting.mid(pickupPrefix.size());
    return choice;
}

QString TransportChoice::toSetting() const
{
    switch (kind) {
    case Kind::Sendmail: return u"sendmail"_s;
    case Kind::Smtp: {
        QUrl url;
        url.setScheme(security == Security::Tls ? u"smtps"_s : u"smtp"_s);
        url.setHost(smtpHost.trimmed());
        url.setPort(smtpPort);
        return url.toString();
    }
    case Kind::Pickup: break;
    }
    return pickupPrefix + pickupFolder;
}

}   // namespace app
