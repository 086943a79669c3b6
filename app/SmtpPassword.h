#pragma once

#include "Prompts.h"
#include "host/Result.h"

#include <QHash>
#include <QString>

namespace app {

// The SMTP password of an account ("user@host:port"): read from the desktop keyring, or else
// asked once per session. It is kept in memory only and never written to a file or a log.
class SmtpPassword
{
public:
    explicit SmtpPassword(Prompts &prompts) : m_prompts(prompts) {}

    // Empty when the user cancelled the question.
    QString password(const QString &account);
    // Keeps the password for the session and puts it into the keyring; the error says why the
    // keyring did not take it (no keyring service on this desktop, access refused).
    mm::Result<> store(const QString &account, const QString &password);
    // Drops the password kept for the session (the server refused it): the next call asks.
    void forget(const QString &account) { m_session.remove(account); }

private:
    Prompts &m_prompts;
    QHash<QString, QString> m_session;
};

}   // namespace app
