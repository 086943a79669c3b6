/*
 * Moves three small groups of settings between plain structs and the settings store, all under one
 * application name and section. Each read() builds its defaults from a fresh struct and passes
 * them to GetSetting(); numbers travel as text and come back through parseInt16(). Writing goes
 * value by value and hands the store's first refusal to the caller.
 */
#include "DialogSettings.h"

#include "host/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace dialog {
namespace {

constexpr qint16 tabCount = 4;

}   // namespace

QString settingsApplication()
{
    return u"Corvane Mass Mailer"_s;
}

QString settingsSection()
{
    return u"Settings"_s;
}

std::optional<qint16> parseInt16(const QString &text)
{
    bool ok = false;
    // The conversion clears ok for empty text, stray characters or overflow: " 50 " gives 50,
    // while "40000" and "5x" give nullopt.
    const short value = text.trimmed().toShort(&ok, 10);
    return ok ? std::optional<qint16>(value) : std::nullopt;
}

void DialogSettings::read(const host::SettingsStore &store, const QStringList &languages)
{
    // Fallbacks come from a new object, so reading into a struct that was already changed does not
    // keep its old values.
    const DialogSettings defaults;
    const auto get = [&store](const QString &key, const QString &defaultValue) {
        return store.GetSetting(settingsApplication(), settingsSection(), key, defaultValue);
    };
    const QString language = get(u"Language"_s, defaults.setLanguage);
    // The match is exact, case included, so "english" falls back when the list holds "ENGLISH".
    setLanguage = languages.contains(language) ? language : defaults.setLanguage;
    setLogging = get(u"Logging"_s, defaults.setLogging);
    setDefaultEmail = get(u"DefaultEmail"_s, defaults.setDefaultEmail);
    setDefaultBCC =
        parseInt16(get(u"DefaultBCC"_s, QString::number(defaults.setDefaultBCC))).value_or(defaults.setDefaultBCC);
    const qint16 tab =
        parseInt16(get(u"DefaultTab"_s, QString::number(defaults.setDefaultTab))).value_or(defaults.setDefaultTab);
    // The upper bound is exclusive: 3 is kept, while 4 and -1 become the default tab 0.
    setDefaultTab = tab >= 0 && tab < tabCount ? tab : defaults.setDefaultTab;
}

mm::Result<> DialogSettings::write(host::SettingsStore &store) const
{
    const std::pair<QString, QString> values[] = {
        {u"Language"_s, setLanguage},
        {u"Logging"_s, setLogging},
        {u"DefaultEmail"_s, setDefaultEmail},
        {u"DefaultBCC"_s, QString::number(setDefaultBCC)},
        {u"DefaultTab"_s, QString::number(setDefaultTab)},
    };
    // There is no rollback: if DefaultEmail is refused, Language and Logging stay stored and the
    // two numbers keep their old stored values.
    for (const auto &[key, value] : values) {
        if (mm::Result<> saved = store.SaveSetting(settingsApplication(), settingsSection(), key, value); !saved)
            return saved;
    }
    return {};
}

UnsubscribeSettings UnsubscribeSettings::read(const host::SettingsStore &store)
{
    return {store.GetSetting(settingsApplication(), settingsSection(), u"UnsubscribeAddress"_s, {}),
            store.GetSetting(settingsApplication(), settingsSection(), u"UnsubscribePage"_s, {})};
}

mm::Result<> UnsubscribeSettings::write(host::SettingsStore &store) const
{
    // The address goes first; when it is refused, the page is not attempted.
    if (mm::Result<> saved = store.SaveSetting(settingsApplication(), settingsSection(), u"UnsubscribeAddress"_s,
                                               address);
        !saved)
        return saved;
    return store.SaveSetting(settingsApplication(), settingsSection(), u"UnsubscribePage"_s, page);
}

MakerInfo MakerInfo::read(const host::SettingsStore &store)
{
    const MakerInfo defaults;
    return {store.GetSetting(settingsApplication(), settingsSection(), u"MakerNotice"_s, defaults.notice),
            store.GetSetting(settingsApplication(), settingsSection(), u"MakerWebAddress"_s, defaults.webAddress)};
}

QString noticeLine(const QString &notice, int year)
{
    // Padding keeps the year at four digits, so 800 shows as "0800".
    return notice + u' ' + QString::number(year).rightJustified(4, u'0') + u'©';
}

}   // namespace dialog
