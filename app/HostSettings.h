#pragma once

#include "host/Result.h"
#include "host/SettingsStore.h"
#include "host/local/Throttle.h"

#include <QString>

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
    bool syncToDisk = false;
    int connections = 4;                    // delivery connections (threads) at once, 1..16
    host::local::ThrottleLimits throttle;   // all 0: off
    int keepRunsDays = 0;                   // mailing runs older than this are deleted at the start; 0: kept

    // Reads the settings; a key never written reads as its default.
    static HostSettings read(const host::SettingsStore &store);
    mm::Result<> write(host::SettingsStore &store) const;

    static QString defaultTransport(const QString &storeRoot);
};

// The account a stored SMTP password belongs to: "user@host:port".
QString smtpAccount(const HostSettings &settings);

// The transport setting taken apart for the settings dialog, and put together again.
struct TransportChoice {
    enum class Kind { Pickup, Sendmail, Smtp };
    enum class Security { StartTls, Tls };

    Kind kind = Kind::Pickup;
    QString pickupFolder;
    QString smtpHost;
    int smtpPort = 587;
    Security security = Security::StartTls;

    // A setting that names no transport reads as a pickup folder of the store.
    static TransportChoice fromSetting(const QString &setting, const QString &storeRoot);
    QString toSetting() const;
};

}   // namespace app
