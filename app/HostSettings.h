#pragma once

#include "host/Result.h"
#include "host/SettingsStore.h"
#include "host/local/InboxReading.h"
#include "host/local/Throttle.h"
#include "host/local/Transport.h"
#include "host/signin/AccountSetup.h"
#include "host/signin/OAuthProvider.h"

#include <QString>

#include <optional>

namespace app {

// Where the host's own settings live: application "Corvane", section "Host".
inline const QString hostAppName = QStringLiteral("Corvane");
inline const QString hostSection = QStringLiteral("Host");

// The host's settings. The SMTP password is not among them: it lives in the desktop keyring
// or in memory only.
struct HostSettings {
    QString storeRoot;
    QString transport;             // "pickup:<folder>", "sendmail", "smtp://host:port" or "smtps://host:port"
    QString identityName;          // default: the account's full name, else the login name
    QString identityAddress;       // default: login@localhost, until the user gives one
    bool identityChosen = false;   // the address was set by the user (first start or Tools > Settings)
    QString smtpUser;
    // How the SMTP account signs in: empty for a password, else "Microsoft", "Google" or
    // "Other" (OAuth 2.0). The app registration is the organisation's own: empty by default.
    QString signIn;
    QString oauthClientId;
    QString oauthClientSecret;       // Google's desktop clients have one (not a secret there)
    QString oauthTenant;             // Microsoft: common, organizations, consumers, a tenant id or domain
    QString oauthAuthorizationUrl;   // Other: the provider's endpoints and scopes; set, they replace a preset's
    QString oauthTokenUrl;
    QString oauthDeviceUrl;
    QString oauthScopes;   // separated by spaces
    bool syncToDisk = false;
    qint64 messageSizeLimit = 0;               // the largest message in bytes the account or its server takes; 0: none
    int connections = 4;                       // delivery connections (threads) at once, 1..16
    host::local::ThrottleLimits throttle;      // all 0: off
    host::local::TransportTimeouts timeouts;   // seconds per phase of an SMTP transfer
    QString trustedCertificates;               // a PEM file or a folder of them, trusted besides the system's
    QString pinnedCertificate;                 // SHA-256 fingerprint (hex) of a server certificate the user trusts
    int keepRunsDays = 0;                      // mailing runs older than this are deleted at the start; 0: kept
    // The inbox the replies to mailings arrive in (bounces, unsubscribe requests, complaints): an
    // IMAP account, or a Maildir folder kept by mbsync or offlineimap; neither: none is read.
    QString inboxImapHost;
    int inboxImapPort = 993;
    bool inboxImapStartTls = false;   // "InboxImapSecurity": "tls" (default) or "starttls"
    QString inboxImapUser;            // default: the SMTP user
    QString inboxImapFolder = QStringLiteral("INBOX");
    QString inboxMaildir;
    QString inboxMoveTo;             // recognised messages are moved there; empty: they stay
    int inboxIntervalMinutes = 15;   // the host reads the inbox this often; 0: at start and Send/Receive only
    int softBouncesToSuppress = 3;   // soft bounces from this many copies suppress an address

    // Reads the settings; a key never written reads as its default.
    static HostSettings read(const host::SettingsStore &store);
    mm::Result<> write(host::SettingsStore &store) const;

    static QString defaultTransport(const QString &storeRoot);
};

// The account a stored SMTP password belongs to: "user@host:port", with the port the
// transport uses (smtp://host without a port: 25).
QString smtpAccount(const HostSettings &settings);

// The provider the account signs in with, its registration filled in; nullopt: a password.
std::optional<host::signin::OAuthProvider> signInProvider(const HostSettings &settings);
// The keyring entry of the account's refresh token: "oauth:<provider>:<user>".
QString refreshTokenAccount(const HostSettings &settings);
// The transport the settings name, without the password (the caller adds how to get it).
host::local::TransportSettings transportSettings(const HostSettings &settings);

// Takes the server proposed for the sender's address (as the user accepted or changed it): the
// transport, the address as the SMTP user, and how the account signs in (a provider's tenant;
// the app registration stays as it was).
void applyProposal(HostSettings &settings, const QString &address, const host::signin::ServerProposal &proposal);
// The inbox the settings name, without its password or sign-in (the caller adds them).
host::local::InboxSettings inboxSettings(const HostSettings &settings);
// The keyring entry of the inbox's IMAP password: "user@host:port", as SMTP's.
QString imapAccount(const HostSettings &settings);
// The inbox signs in with the SMTP account's OAuth sign-in: same user, and SignIn set.
bool inboxSignsIn(const HostSettings &settings);

// The transport setting taken apart for the settings dialog, and put together again.
struct TransportChoice {
    enum class Kind { Pickup, Sendmail, Smtp };
    enum class Security { StartTls, Tls };

    Kind kind = Kind::Pickup;
    QString pickupFolder;
    QString smtpHost;
    int smtpPort = 587;   // for a new account; a stored smtp:// setting without a port is 25
    Security security = Security::StartTls;

    // A setting that names no transport reads as a pickup folder of the store.
    static TransportChoice fromSetting(const QString &setting, const QString &storeRoot);
    QString toSetting() const;
};

}   // namespace app
