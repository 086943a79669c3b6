#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A real IMAP server on 127.0.0.1 for tests: Debian's Dovecot, started with its own
// configuration in a temporary folder (never the system's service), IMAP over TLS with a
// password, one user whose mail is a Maildir the test can look into. Stopped when the object goes.
class ImapServer
{
public:
    ImapServer() = default;
    ~ImapServer();
    ImapServer(const ImapServer &) = delete;
    ImapServer &operator=(const ImapServer &) = delete;

    // Starts Dovecot with the certificate and key (PEM) and waits until it listens; on failure
    // says why, with its log.
    [[nodiscard]] testing::AssertionResult start(const QString &certFile, const QString &keyFile);

    quint16 port() const { return m_port; }             // IMAP over TLS
    quint16 plainPort() const { return m_plainPort; }   // IMAP with STARTTLS, which it requires before a login
    static QString user() { return QStringLiteral("ann"); }
    static QString password() { return QStringLiteral("inbox-secret"); }

    // Puts a message into a folder ("INBOX" or a sub-folder) as a delivery agent would.
    void deliver(const QByteArray &message, const QString &folder = QStringLiteral("INBOX"));
    // The Maildir of a folder, to look into.
    QString maildirPath(const QString &folder = QStringLiteral("INBOX")) const { return maildir(folder); }
    // The messages a folder holds now, as files (new and cur).
    int messageCount(const QString &folder = QStringLiteral("INBOX")) const;
    // Gives a folder a new UIDVALIDITY, as a server does when it rebuilds a folder.
    [[nodiscard]] testing::AssertionResult setUidValidity(quint32 uidValidity,
                                                          const QString &folder = QStringLiteral("INBOX"));

private:
    QString maildir(const QString &folder) const;
    QString log() const;
    void ownedByMailUser(const QString &path) const;

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_plainPort = 0;
    int m_delivered = 0;
    uint m_mailUid = 0;
    uint m_mailGid = 0;
};
