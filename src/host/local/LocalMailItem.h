#pragma once

#include "MimeMessage.h"
#include "host/Items.h"

#include <QJsonObject>

#include <functional>
#include <memory>

namespace host::local {

// Header of every copy of a mailing run: the run's id.
inline const QString runHeader = QStringLiteral("X-Corvane-Run");

// A mail message of the local host: a MIME message and the folder its sent copy is filed in
// (null: the default Sent Items).
class LocalMailItem final : public host::MailItem
{
public:
    explicit LocalMailItem(MimeMessage message = {}, std::shared_ptr<host::Folder> sentFolder = {});

    int Class() const override;
    QString TypeName() const override;

    QString AssumedCharset() const override;
    QString Subject() const override;
    void setSubject(const QString &subject) override;
    QString Body() const override;
    void setBody(const QString &body) override;
    QString HTMLBody() const override;
    void setHTMLBody(const QString &html) override;
    QString To() const override;
    void setTo(const QString &addresses) override;
    QString CC() const override;
    void setCC(const QString &addresses) override;
    QString BCC() const override;
    void setBCC(const QString &addresses) override;

    std::shared_ptr<host::MailItem> Copy() const override;

    QString MessageID() const override;
    void setRun(const QString &runId, const QList<int> &rows, const QJsonObject &details) override;
    void setListUnsubscribe(const QString &listUnsubscribe, const QString &post) override;
    // The rows of the run this message is the copy of; empty when none.
    const QList<int> &runRows() const { return m_runRows; }
    const QJsonObject &runDetails() const { return m_runDetails; }
    void SaveAs(const QString &path) const override;

    std::shared_ptr<host::Folder> SaveSentMessageFolder() const override;
    void setSaveSentMessageFolder(std::shared_ptr<host::Folder> folder) override;

    // Calls onClose, if set.
    void Close(int closeMode) override;
    // Calls onDelete, if set.
    void Delete() override;

    QStringList AttachmentNames() const override;
    void AddAttachment(const QString &fileName, const QByteArray &data) override;
    void AddInlinePicture(const QString &contentId, const QString &fileName, const QByteArray &data) override;

    MimeMessage &message() { return m_message; }
    const MimeMessage &message() const { return m_message; }

    // Set by the message window that shows this item; closes that window. Copies are shown by none.
    std::function<void(int closeMode)> onClose;
    // Set by the message window that shows this item; removes its draft and closes it.
    std::function<void()> onDelete;

private:
    QString joinedAddresses(AddressField field) const;

    MimeMessage m_message;
    QList<int> m_runRows;
    QJsonObject m_runDetails;
    std::shared_ptr<host::Folder> m_sentFolder;
};

}   // namespace host::local
