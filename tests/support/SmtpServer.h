#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What the test SMTP server refuses, drops or requires.
struct SmtpServerOptions {
    // Every member has an initialiser, so designated initialisers may name only some.
    QStringList reject{};          // RCPT TO of these addresses gets 550
    QStringList tempfail{};        // RCPT TO of these addresses gets 451
    QStringList rcptReplies{};     // "address=reply": RCPT TO of that address gets that reply
    int maxRecipients = 0;         // RCPTs after the first R of a transaction get 452; 0: no limit
    int dropAfter = 0;             // the Nth message's end of data drops the connection, unsaved; 0: never
    int commitThenDrop = 0;        // the Nth message is saved, then the connection drops without a reply
    QString lateReply{};           // "N:SECONDS": the Nth message is saved and answered SECONDS late
    int dropAtData = 0;            // the Nth DATA command drops the connection before any data
    int closeAtMail = 0;           // the Nth MAIL FROM gets 421 and the connection closes
    QString rejectData{};          // a message holding this text gets 552 after its data
    double stallMailSeconds = 0;   // every MAIL FROM is answered this late
    bool noPipelining = false;
    QString certFile{};   // with keyFile: STARTTLS is offered
    QString keyFile{};
    bool requireTls = false;
    bool implicitTls = false;   // with certFile and keyFile: TLS from the first byte (smtps://)
    QString authUser{};         // not empty: AUTH with authUser/authPassword is required
    QString authPassword{};
    QString authMechanisms{};    // those offered, e.g. "PLAIN SCRAM-SHA-256"; empty: PLAIN LOGIN
    bool authEquals = false;     // the mechanisms offered only as "AUTH=..." (older servers)
    QString oauthTokensFile{};   // XOAUTH2 / OAUTHBEARER take only the access token listed here
    int size = 0;                // SIZE offered with this limit; 0: the server's default
    bool no8BitMime = false;
    bool smtpUtf8 = false;
    bool refuseEhlo = false;       // EHLO gets 502, as from an old server
    bool longEhloLine = false;     // an EHLO reply line of 5000 bytes
    bool mixedEhloCodes = false;   // an EHLO continuation line with another code
    int injectAfterStartTls = 0;   // the Nth STARTTLS gets plaintext reply lines behind its 220
    int injectAfterGreeting = 0;   // the Nth connection gets reply lines behind its greeting, unasked
    int holdFinalReply = 0;        // the Nth message is saved; its reply waits for releaseHeldReply()
    int lifetimeSeconds = 300;     // the server stops by itself after this long
};

// A real SMTP server on 127.0.0.1 for tests: smtp_server.py (aiosmtpd) run as a child
// process on a port the system picks, saving what it accepts in a temporary folder.
// Stopped (terminate, then kill) when the object goes.
class SmtpServer
{
public:
    using Options = SmtpServerOptions;

    // One accepted message, as the server received it.
    struct Message {
        QString sender;
        QStringList recipients;
        int connection = 0;   // 1 for the first connection the server took, and so on
        QByteArray data;      // the bytes after DATA, dot-unstuffed, CR LF as sent
    };

    SmtpServer() = default;
    ~SmtpServer();
    SmtpServer(const SmtpServer &) = delete;
    SmtpServer &operator=(const SmtpServer &) = delete;

    // Starts the server and waits until it listens; on failure says why, with its error output.
    [[nodiscard]] testing::AssertionResult start(const Options &options = {});

    quint16 port() const { return m_port; }
    QString url() const;               // "smtp://127.0.0.1:<port>", "smtps://" with implicitTls
    QList<Message> messages() const;   // in the order accepted
    int connectionCount() const;
    int ehloCount() const;            // EHLO and HELO commands; STARTTLS makes a client greet twice
    int maxOpenConnections() const;   // the most connections open at one time
    // Per MAIL FROM: "pipelined" when the client's next commands came in the same write.
    QStringList mailModes() const;
    // Per MAIL FROM: the parameters it carried, e.g. "SIZE=123 BODY=8BITMIME".
    QStringList mailOptions() const;
    QStringList ehloNames() const;        // the name given with each EHLO or HELO
    QStringList authMechanisms() const;   // the mechanism of each AUTH command
    QStringList tokenLogins() const;      // "accepted" or "refused", per XOAUTH2 / OAUTHBEARER login
    int quitCount() const;
    int injectionCount() const;
    // Whether the reply held by holdFinalReply is waiting, and letting it go.
    bool holdingReply() const;
    void releaseHeldReply();
    QString folder() const { return m_folder.path(); }

private:
    QStringList logLines(const QString &kind) const;
    QString errorOutput() const;

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_implicitTls = false;
};

// A self-signed certificate for 127.0.0.1 (IP subjectAltName), made with openssl in a
// temporary folder; the certificate file doubles as the CA file a client trusts.
class TestCertificate
{
public:
    [[nodiscard]] testing::AssertionResult create();
    QString certFile() const;
    QString keyFile() const;

private:
    QTemporaryDir m_folder;
};
