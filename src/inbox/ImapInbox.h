#pragma once

#include "Inbox.h"

#include <QString>

namespace inbox {

enum class ImapSecurity {
    Tls,        // TLS from the first byte (port 993)
    StartTls,   // a plain connection that STARTTLS turns into TLS before anything else is said (port 143)
};

struct ImapSettings {
    QString host;
    quint16 port = 993;
    ImapSecurity security = ImapSecurity::Tls;
    QString user;
    QString password;
    // Not empty: signs in with this OAuth 2.0 access token (SASL XOAUTH2) instead of the password.
    QString accessToken;
    QString folder = QStringLiteral("INBOX");
    // Not empty: recognised messages are moved there (created when missing; needs the server's MOVE).
    QString moveTo;
    QString caFile;   // certificates trusted besides the system's (a test server's own)
    int timeoutSeconds = 60;
};

// An IMAP inbox (libetpan for the protocol, Qt's TLS socket underneath so the server's
// certificate and name are verified as for SMTP). Reads what is new by UIDVALIDITY and UID,
// fetches with BODY.PEEK in batches (nothing gets marked as read) and never deletes.
class ImapInbox final : public Inbox
{
public:
    explicit ImapInbox(ImapSettings settings);

    ReadResult readNew(const InboxCursor &cursor, const Handler &handle) override;

private:
    ImapSettings m_settings;
};

}   // namespace inbox
