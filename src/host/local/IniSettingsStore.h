#pragma once

#include "host/SettingsStore.h"

namespace host::local {

// Settings kept as INI files, one per application: <configRoot>/<app>/<app>.ini, one INI
// group per section. Values are stored as texts.
class IniSettingsStore final : public SettingsStore
{
public:
    // configRoot: the user's configuration folder ($XDG_CONFIG_HOME); tests pass a temporary one.
    explicit IniSettingsStore(QString configRoot = defaultConfigRoot());

    static QString defaultConfigRoot();
    QString filePath(const QString &appName) const;

    QString GetSetting(const QString &appName, const QString &section, const QString &key,
                       const QString &defaultValue) const override;
    mm::Result<> SaveSetting(const QString &appName, const QString &section, const QString &key,
                             const QString &value) override;

private:
    QString m_configRoot;
};

}   // namespace host::local
