/*
 * Finds an account's password in the session, then the keyring, then by asking, and remembers what
 * it found in m_session.
 */
#include "SmtpPassword.h"

#include "Keyring.h"

using namespace Qt::StringLiterals;

namespace app {

QString SmtpPassword::password(const QString &account)
{
    if (const auto kept = m_session.constFind(account); kept != m_session.constEnd())
        return *kept;
    if (const auto stored = readKeyringPassword(account)) {
        m_session.insert(account, *stored);
        return *stored;
    }
    // No keyring service, no entry, or access refused: the user types it, once per session.
    const auto typed = m_prompts.password(nullptr, u"Password for %1:"_s.arg(account));
    // A cancelled prompt is not remembered, so the next call asks again.
    if (!typed)
        return {};
    m_session.insert(account, *typed);
    return *typed;
}

mm::Result<> SmtpPassword::store(const QString &account, const QString &password)
{
    // Done before the keyring write, so password() returns the new value even if that fails.
    m_session.insert(account, password);
    if (auto written = writeKeyringPassword(account, password); !written) {
        return mm::ResultError{u"The desktop keyring did not take the password (%1); it is kept until the "
                               "program ends."_s.arg(written.error())};
    }
    return {};
}

}   // namespace app
