#pragma once

#include "Transport.h"
#include "host/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

typedef struct _GMimeMessage GMimeMessage;   // NOLINT(bugprone-reserved-identifier): GMime's own name
typedef struct _GMimePart GMimePart;         // NOLINT(bugprone-reserved-identifier)

namespace host::local {

enum class AddressField { To, Cc, Bcc };

struct Attachment {
    QString fileName;
    QString mimeType;   // "application/pdf", ...
    QByteArray data;
};

// A MIME message (GMime): subject, plain and HTML bodies, attachments, From/To/Cc/Bcc and
// other headers. Copies are deep and independent.
class MimeMessage
{
public:
    MimeMessage();   // an empty plain-text message
    ~MimeMessage();
    MimeMessage(const MimeMessage &other);
    MimeMessage &operator=(const MimeMessage &other);
    MimeMessage(MimeMessage &&other) noexcept;
    MimeMessage &operator=(MimeMessage &&other) noexcept;

    // Reads a message as any common mail program writes it (LF or CR LF line ends).
    static mm::Result<MimeMessage> parse(const QByteArray &bytes);
    static mm::Result<MimeMessage> readFile(const QString &path);

    // The charset the message's 8-bit text was read in where it names none (raw 8-bit headers,
    // text parts without a charset): "UTF-8" when all of it is valid UTF-8, otherwise
    // "Windows-1252", for all of it alike; such parts then name it. Empty when every 8-bit text
    // names its charset.
    QString assumedCharset() const { return m_assumedCharset; }

    QString subject() const;
    // A CR or LF in the value never starts a new header line.
    void setSubject(const QString &subject);

    QString plainBody() const;
    void setPlainBody(const QString &text);
    // Empty when the message has no HTML part.
    QString htmlBody() const;
    bool hasHtmlBody() const;
    // Sets the HTML part (making the message multipart/alternative when it was plain) and
    // rebuilds the plain-text alternative from the new HTML.
    void setHtmlBody(const QString &html);
    // Makes the message plain text: the HTML part goes, and the plain-text alternative (made
    // from the HTML when there was none) takes the place of the bodies.
    void removeHtmlBody();

    // The addresses of a field, in order, without display names.
    QStringList addresses(AddressField field) const;
    // Replaces a field by the addresses of a text separated by ";" (or ","); blanks are skipped.
    void setAddresses(AddressField field, const QString &text);
    void addAddress(AddressField field, const QString &address);
    void removeAddress(AddressField field, int index);

    QString fromName() const;
    QString fromAddress() const;
    void setFrom(const QString &name, const QString &address);

    // Other headers, by name; an empty value removes the header.
    QString header(const QString &name) const;
    void setHeader(const QString &name, const QString &value);
    // A header whose value is already in its wire form (ASCII: a list of <URL>s), written as it
    // is: never turned into encoded-words, lines folded after its commas.
    void setWireHeader(const QString &name, const QString &value);

    QList<Attachment> attachments() const;
    void addAttachment(const Attachment &attachment);
    void removeAttachment(int index);
    // A part the HTML body shows by "cid:<contentId>" (a picture), put beside the HTML part in
    // a multipart/related; the message gets an HTML body first when it has none.
    void addInlinePart(const QString &contentId, const Attachment &part);
    // The parts of the HTML body's multipart/related, by content id (without "<>").
    QList<std::pair<QString, Attachment>> inlineParts() const;

    // A fresh Message-ID and the current Date.
    void renewIdentity();
    QString messageId() const;

    // Sender = From address; recipients = To, Cc and Bcc addresses.
    Envelope envelope() const;
    // The whole message as stored (Bcc kept), CR LF line ends.
    QByteArray toBytes() const;
    // The message as transmitted: CR LF line ends, without Bcc and without the host's own
    // "X-Corvane-" headers.
    QByteArray wireBytes() const;
    // The transmitted form of a message stored by toBytes(), without parsing it again; a
    // message without MIME-Version gets "MIME-Version: 1.0" (a hand-written one may lack it).
    static QByteArray wireForm(const QByteArray &stored);
    // A transmitted message with every 8-bit body part re-encoded as quoted-printable or
    // base64, for a server that takes no 8-bit data; unchanged when it cannot be read.
    static QByteArray sevenBitForm(const QByteArray &wire);
    mm::Result<> writeFile(const QString &path) const;

private:
    explicit MimeMessage(GMimeMessage *message);
    // Reads the text that names no charset of a message parsed from `bytes` in one charset;
    // returns it, or empty when there is no such text.
    QString readUndeclaredText(const QByteArray &bytes);
    void dropIfEmpty(AddressField field);
    // The message as written for copies, kept until the next change.
    const QByteArray &written() const;
    // The message written by GMime, with CR LF or LF line ends, the parts in m_encoded put in
    // as they are.
    QByteArray serialized(bool crlf) const;
    // Every change calls this first.
    void changing();

    // A part this class added, with its content in base64 made once (large attachments go into
    // every copy): GMime would write it through a filter that takes a byte at a time.
    struct EncodedPart {
        GMimePart *part;    // a reference is held
        QByteArray lines;   // lines of 76 characters, each ending in LF
    };

    GMimeMessage *m_message = nullptr;
    std::vector<EncodedPart> m_encoded;
    mutable QByteArray m_written;
    QString m_assumedCharset;
};

}   // namespace host::local
