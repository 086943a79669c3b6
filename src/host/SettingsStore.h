#pragma once

#include "Result.h"

#include <QString>

namespace host {

// The per-user settings store: texts kept by application name, section and key.
// A key that was never written reads as the caller's default.
struct SettingsStore {
    virtual ~SettingsStore() = default;

    virtual QString GetSetting(const QString &appName, const QString &section, const QString &key,
                               const QString &defaultValue) const = 0;
    virtual mm::Result<> SaveSetting(const QString &appName, const QString &section, const QString &key,
                                     const QString &value) = 0;
};

}   // namespace host
