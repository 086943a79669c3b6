#pragma once

#include "host/Result.h"

#include <QString>

#include <optional>

namespace app {

// The desktop keyring's entries of the host's SMTP accounts: passwords, and the refresh tokens
// of accounts that sign in with OAuth 2.0. Each call waits for the keyring's
// answer (the desktop answers asynchronously); it needs a running QCoreApplication, no window.
// nullopt: no keyring service, no entry, or access refused.
std::optional<QString> readKeyringPassword(const QString &account);
// The error says why the keyring did not take the password.
mm::Result<> writeKeyringPassword(const QString &account, const QString &password);
// Removes the entry; an entry that was not there is no error.
mm::Result<> deleteKeyringPassword(const QString &account);

}   // namespace app
