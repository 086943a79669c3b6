/*
 * Reads and writes single settings as texts in one INI file per application. Only the root folder
 * is kept between calls: each call opens its own QSettings on the file, so a value saved by one
 * call is found by the next.
 */
#include "IniSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace host::local {

IniSettingsStore::IniSettingsStore(QString configRoot) : m_configRoot(std::move(configRoot)) {}

QString IniSettingsStore::defaultConfigRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString IniSettingsStore::filePath(const QString &appName) const
{
    // The name serves as both folder and file: "Demo" gives Demo/Demo.ini under the root.
    return QDir(m_configRoot).filePath(appName + u'/' + appName + u".ini"_s);
}

QString IniSettingsStore::GetSetting(const QString &appName, const QString &section, const QString &key,
                                     const QString &defaultValue) const
{
    QSettings settings(filePath(appName), QSettings::IniFormat);
    settings.beginGroup(section);
    // A missing file or key yields defaultValue; reading creates no folder.
    return settings.value(key, defaultValue).toString();
}

mm::Result<> IniSettingsStore::SaveSetting(const QString &appName, const QString &section, const QString &key,
                                           const QString &value)
{
    const QString path = filePath(appName);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return mm::ResultError{
            QStringLiteral("The settings folder %1 cannot be created.").arg(QFileInfo(path).absolutePath())};
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
    // setValue only changes the value in memory; sync writes it out now, so that status() below
    // can report a failed write. Left to the destructor, the error would go unnoticed.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return mm::ResultError{QStringLiteral("The settings file %1 cannot be written.").arg(path)};
    return {};
}

}   // namespace host::local
