#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

// What comes back to a sender, made from a copy the test SMTP server received: the bounce a
// receiving server writes (a Postfix-style delivery status notification with the copy's
// headers) and the unsubscribe request a mail program sends for its List-Unsubscribe header.
namespace returnmail {

// The copy's header block, lines unfolded, CR LF removed.
inline QByteArray headerBlock(const QByteArray &copy)
{
    QByteArray headers = copy.left(copy.indexOf("\r\n\r\n"));
    headers.replace("\r\n ", " ").replace("\r\n\t", " ");
    return headers;
}

inline QString header(const QByteArray &copy, const QByteArray &name)
{
    for (const QByteArray &line : headerBlock(copy).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith(name.toLower() + ':'))
            return QString::fromUtf8(trimmed.mid(name.size() + 1).trimmed());
    }
    return {};
}

// The copy's single text part as written, quoted-printable undone (what these tests look for is
// ASCII).
inline QByteArray bodyText(const QByteArray &copy)
{
    QByteArray body = copy.mid(copy.indexOf("\r\n\r\n") + 4);
    if (header(copy, "Content-Transfer-Encoding").compare(QStringLiteral("quoted-printable"), Qt::CaseInsensitive) == 0)
        body.replace("=\r\n", "").replace("=3D", "=").replace("=20", " ");
    return body;
}

// A bounce of `copy` for `recipient`: "5.1.1" and "user unknown" make a hard one, "4.2.2"
// "mailbox full" a soft one.
inline QByteArray bounce(const QByteArray &copy, const QByteArray &recipient, const QByteArray &status,
                         const QByteArray &words, const QByteArray &sender = "sender@example.org")
{
    const QByteArray code = status.startsWith('5') ? "550" : "452";
    QByteArray copyHeaders = copy.left(copy.indexOf("\r\n\r\n"));
    return "From: MAILER-DAEMON@mx.example.net (Mail Delivery System)\r\n"
           "To: "
        + sender
        + "\r\n"
          "Subject: Undelivered Mail Returned to Sender\r\n"
          "Auto-Submitted: auto-replied\r\n"
          "Message-ID: <bounce."
        + recipient
        + ".mx.example.net>\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: multipart/report; report-type=delivery-status; boundary=\"rb\"\r\n\r\n"
          "--rb\r\nContent-Type: text/plain\r\n\r\n"
          "This is the mail system at host mx.example.net.\r\n\r\n<"
        + recipient + ">: host mx.example.net said: " + code + " " + status + " " + words
        + "\r\n\r\n"
          "--rb\r\nContent-Type: message/delivery-status\r\n\r\n"
          "Reporting-MTA: dns; mx.example.net\r\n\r\n"
          "Final-Recipient: rfc822; "
        + recipient
        + "\r\n"
          "Action: failed\r\nStatus: "
        + status
        + "\r\n"
          "Diagnostic-Code: smtp; "
        + code + " " + status + " " + words
        + "\r\n\r\n"
          "--rb\r\nContent-Type: text/rfc822-headers\r\n\r\n"
        + copyHeaders + "\r\n\r\n--rb--\r\n";
}

// The request a mail program sends for the copy's List-Unsubscribe mailto: to its address,
// with its subject, from the recipient. Empty when the copy offers none.
inline QByteArray unsubscribeRequest(const QByteArray &copy, const QByteArray &from)
{
    static const QRegularExpression mailto(QStringLiteral("<mailto:([^?>]+)\\?subject=([^>]+)>"));
    const QRegularExpressionMatch match = mailto.match(header(copy, "List-Unsubscribe"));
    if (!match.hasMatch())
        return {};
    const QByteArray subject = QUrl::fromPercentEncoding(match.captured(2).toUtf8()).toUtf8();
    return "From: " + from + "\r\nTo: " + match.captured(1).toUtf8() + "\r\nSubject: " + subject
        + "\r\nMessage-ID: <unsubscribe." + from + ">\r\n\r\nPlease take me off the list.\r\n";
}

// An out-of-office reply to the copy, as a mail program's vacation rule writes it.
inline QByteArray outOfOffice(const QByteArray &from, const QByteArray &to = "sender@example.org")
{
    return "From: " + from + "\r\nTo: " + to
        + "\r\nSubject: Out of office\r\nAuto-Submitted: auto-replied\r\n"
          "Message-ID: <away."
        + from + ">\r\n\r\nI am away until Monday.\r\n";
}

}   // namespace returnmail
