/*
 * Presents a MIME message through the properties and methods of a mail item. Subject, bodies,
 * addresses and attachments live in the wrapped message alone, so each getter reads what the
 * setters last put there. The item itself adds the folder for the sent copy, the run's rows and
 * details, and two callbacks through which its owner learns of Close and Delete.
 */
#include "LocalMailItem.h"

#include "host/Error.h"

#include <QMimeDatabase>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace host::local {

LocalMailItem::LocalMailItem(MimeMessage message, std::shared_ptr<host::Folder> sentFolder)
    : m_message(std::move(message)), m_sentFolder(std::move(sentFolder))
{
}

int LocalMailItem::Class() const
{
    return host::olMail;
}

QString LocalMailItem::TypeName() const
{
    return u"MailItem"_s;
}

QString LocalMailItem::AssumedCharset() const
{
    return m_message.assumedCharset();
}

QString LocalMailItem::Subject() const
{
    return m_message.subject();
}

void LocalMailItem::setSubject(const QString &subject)
{
    m_message.setSubject(subject);
}

QString LocalMailItem::Body() const
{
    return m_message.plainBody();
}

void LocalMailItem::setBody(const QString &body)
{
    m_message.setPlainBody(body);
}

QString LocalMailItem::HTMLBody() const
{
    return m_message.htmlBody();
}

void LocalMailItem::setHTMLBody(const QString &html)
{
    m_message.setHtmlBody(html);
}

QString LocalMailItem::joinedAddresses(AddressField field) const
{
    // Getters give one text with "; " between the addresses; setters pass the caller's text on
    // whole and leave taking it apart to the message.
    return m_message.addresses(field).join(u"; "_s);
}

QString LocalMailItem::To() const
{
    return joinedAddresses(AddressField::To);
}

void LocalMailItem::setTo(const QString &addresses)
{
    m_message.setAddresses(AddressField::To, addresses);
}

QString LocalMailItem::CC() const
{
    return joinedAddresses(AddressField::Cc);
}

void LocalMailItem::setCC(const QString &addresses)
{
    m_message.setAddresses(AddressField::Cc, addresses);
}

QString LocalMailItem::BCC() const
{
    return joinedAddresses(AddressField::Bcc);
}

void LocalMailItem::setBCC(const QString &addresses)
{
    m_message.setAddresses(AddressField::Bcc, addresses);
}

std::shared_ptr<host::MailItem> LocalMailItem::Copy() const
{
    // The copy gets its own message object but shares the folder. Rows, details and the callbacks
    // are not handed over; the run id comes along because it is a header of the message.
    return std::make_shared<LocalMailItem>(m_message, m_sentFolder);
}

QString LocalMailItem::MessageID() const
{
    return m_message.messageId();
}

void LocalMailItem::setRun(const QString &runId, const QList<int> &rows, const QJsonObject &details)
{
    // The run id becomes a header and so is part of the message itself; rows and details stay
    // beside it in this object. A second call replaces all three.
    m_message.setHeader(runHeader, runId);
    m_runRows = rows;
    m_runDetails = details;
}

void LocalMailItem::setListUnsubscribe(const QString &listUnsubscribe, const QString &post)
{
    // The addresses as they are: a mail program reads the <URL>s, not encoded-words.
    m_message.setWireHeader(u"List-Unsubscribe"_s, listUnsubscribe);
    if (!post.isEmpty())
        m_message.setWireHeader(u"List-Unsubscribe-Post"_s, post);
}

void LocalMailItem::SaveAs(const QString &path) const
{
    // QSaveFile writes to a temporary file and puts it in place of the target only at commit().
    // When opening or writing fails, the || chain stops before commit(), so a file already at that
    // path keeps its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_message.toBytes()) < 0 || !file.commit())
        throw mm::Error(u"The message cannot be saved as %1: %2"_s.arg(path, file.errorString()));
}

std::shared_ptr<host::Folder> LocalMailItem::SaveSentMessageFolder() const
{
    return m_sentFolder;
}

void LocalMailItem::setSaveSentMessageFolder(std::shared_ptr<host::Folder> folder)
{
    m_sentFolder = std::move(folder);
}

// Closing is left to the callback, which gets closeMode unchanged; with none set, the call does
// nothing.
void LocalMailItem::Close(int closeMode)
{
    if (onClose)
        onClose(closeMode);
}

// Works like Close: without a callback nothing is deleted.
void LocalMailItem::Delete()
{
    if (onDelete)
        onDelete();
}

QStringList LocalMailItem::AttachmentNames() const
{
    QStringList names;
    for (const Attachment &attachment : m_message.attachments())
        names.append(attachment.fileName);
    return names;
}

namespace {

Attachment attachmentOf(const QString &fileName, const QByteArray &data)
{
    // A name that says one type is taken at its word; the content is looked into only when
    // the name says none or several (magic rules over every attachment of a run cost).
    const QMimeDatabase types;
    // A name that matches no pattern gives an empty list rather than a default type, so a size of
    // 1 means a real match: "report.pdf" is settled here without a look at its data.
    const QList<QMimeType> byName = types.mimeTypesForFileName(fileName);
    if (byName.size() == 1)
        return {fileName, byName.first().name(), data};
    // When neither name nor content is recognised, Qt answers application/octet-stream, so the
    // attachment still gets a type.
    return {fileName, types.mimeTypeForFileNameAndData(fileName, data).name(), data};
}

}   // namespace

void LocalMailItem::AddAttachment(const QString &fileName, const QByteArray &data)
{
    m_message.addAttachment(attachmentOf(fileName, data));
}

// The HTML body shows the picture by citing contentId in a "cid:" address, so the two must agree;
// nothing here compares them.
void LocalMailItem::AddInlinePicture(const QString &contentId, const QString &fileName, const QByteArray &data)
{
    m_message.addInlinePart(contentId, attachmentOf(fileName, data));
}

}   // namespace host::local
