#pragma once

#include "host/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace host {
struct SettingsStore;
}

namespace dialog {

// The application name and section under which every setting of the add-in is kept.
QString settingsApplication();
QString settingsSection();

// A whole number from -32768 to 32767, white space around it ignored; nullopt for anything else.
std::optional<qint16> parseInt16(const QString &text);

// The five user settings as the sending dialog holds them: its working copy, read from and
// written to the settings store. The initial values are the defaults of an empty store.
struct DialogSettings {
    QString setLanguage = QStringLiteral("ENGLISH");
    QString setDefaultEmail;   // empty: the own address starts as the sender's address
    qint16 setDefaultBCC = 50;
    qint16 setDefaultTab = 0;
    QString setLogging = QStringLiteral("No");

    // Fills the five fields from the store, in the order Language, Logging, DefaultEmail,
    // DefaultBCC, DefaultTab. Values that WriteSettings never writes read as the defaults: a
    // language that is not one of `languages`, a DefaultBCC or DefaultTab that is not a 16-bit
    // whole number, a DefaultTab outside 0 to 3. Logging is kept as stored ("yes" is not "Yes").
    void read(const host::SettingsStore &store, const QStringList &languages);
    // Stores the five fields in the same order; the numbers in decimal without spaces. Stops at
    // the first value the store refuses.
    mm::Result<> write(host::SettingsStore &store) const;
};

// The way out the last mailing offered, offered again: settings "UnsubscribeAddress" (empty:
// the sender's) and "UnsubscribePage" (empty: none). Kept apart from the five user settings,
// since the sending dialog stores them as a mailing starts, not with Save Configuration.
struct UnsubscribeSettings {
    QString address;
    QString page;

    static UnsubscribeSettings read(const host::SettingsStore &store);
    mm::Result<> write(host::SettingsStore &store) const;
};

// The maker's notice and web address shown at the foot of the sending dialog; settings
// "MakerNotice" and "MakerWebAddress" beside the user settings, so a distributor can change them.
struct MakerInfo {
    QString notice = QStringLiteral("Corvane Software");
    QString webAddress = QStringLiteral("https://corvane.example.org/");

    static MakerInfo read(const host::SettingsStore &store);
};

// The notice line: the notice, a space, the year in four digits, then "©" directly after it.
QString noticeLine(const QString &notice, int year);

}   // namespace dialog
