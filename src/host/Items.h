#pragma once

#include "HostObject.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Items and folders of the host's mail store. Every operation may fail: it then throws
// mm::Error, whose description says what went wrong.
namespace host {

// Item classes.
enum ItemClass : int {
    olAppointment = 26,
    olContact = 40,
    olMail = 43,
    olDistributionList = 69,
};

// Default folders of the "MAPI" name space.
enum DefaultFolder : int {
    olFolderSentMail = 5,
    olFolderContacts = 10,
};

// Close modes of a message window.
enum CloseMode : int {
    olSave = 0,
    olDiscard = 1,
    olPromptForSave = 2,
};

// Editor types of a message window.
enum EditorType : int {
    olEditorText = 1,
    olEditorHTML = 2,
    olEditorRTF = 3,
};

class Folder;

// Any item of a folder: a mail message, a contact, a distribution list, ...
class MM_HOSTAPI_EXPORT Item : public HostObject
{
public:
    virtual int Class() const = 0;
    // "MailItem", "ContactItem", "DistListItem", ...
    virtual QString TypeName() const = 0;
};

// A mail message. Address fields are texts of addresses separated by ";".
class MM_HOSTAPI_EXPORT MailItem : public Item
{
public:
    virtual QString Subject() const = 0;
    virtual void setSubject(const QString &subject) = 0;
    // The plain-text body.
    virtual QString Body() const = 0;
    virtual void setBody(const QString &body) = 0;
    // The HTML body; empty for a plain-text message. Setting it also rebuilds the plain-text
    // alternative from the new HTML.
    virtual QString HTMLBody() const = 0;
    virtual void setHTMLBody(const QString &html) = 0;
    // The charset the message's 8-bit text was read in where the message names none ("UTF-8" or
    // "Windows-1252", the same for subject and bodies); empty when it names every charset.
    virtual QString AssumedCharset() const = 0;
    virtual QString To() const = 0;
    virtual void setTo(const QString &addresses) = 0;
    virtual QString CC() const = 0;
    virtual void setCC(const QString &addresses) = 0;
    virtual QString BCC() const = 0;
    virtual void setBCC(const QString &addresses) = 0;

    // A new, independent, unsent copy with the same subject, bodies, format, attachments and
    // sent-items folder.
    virtual std::shared_ptr<MailItem> Copy() const = 0;

    // The Message-ID header; a message gets a new one when it is sent.
    virtual QString MessageID() const = 0;
    // Marks the message as the copy of these 1-based rows of a mailing run (a header the server
    // never sees): sending it records their hand-over and every outcome in the run.
    virtual void setRun(const QString &runId, const QList<int> &rows, const QJsonObject &details) = 0;
    // Sets the List-Unsubscribe header (RFC 2369) and, when `post` is not empty,
    // List-Unsubscribe-Post (RFC 8058): the ways out a copy offers its one recipient.
    virtual void setListUnsubscribe(const QString &listUnsubscribe, const QString &post) = 0;
    // Writes the message as a message file (.eml); throws mm::Error when it cannot be written.
    virtual void SaveAs(const QString &path) const = 0;

    // The folder a sent copy is filed in; null means the default Sent Items.
    virtual std::shared_ptr<Folder> SaveSentMessageFolder() const = 0;
    virtual void setSaveSentMessageFolder(std::shared_ptr<Folder> folder) = 0;

    // Closes the item's message window; olDiscard drops the unsaved message.
    virtual void Close(int closeMode) = 0;
    // The message is done with, as after it was sent: its window closes without saving, and a
    // draft saved in the store's Drafts folder leaves it. A message file elsewhere stays.
    virtual void Delete() = 0;

    // The file names of the attachments, in order.
    virtual QStringList AttachmentNames() const = 0;
    // Adds a file's content as an attachment named fileName; its type is told by the name and
    // the content.
    virtual void AddAttachment(const QString &fileName, const QByteArray &data) = 0;
    // Adds a picture that the HTML body shows as src="cid:<contentId>": it travels inside the
    // message, beside the HTML body, and is no attachment of its own.
    virtual void AddInlinePicture(const QString &contentId, const QString &fileName, const QByteArray &data) = 0;
};

class MM_HOSTAPI_EXPORT FolderCollection
{
public:
    virtual ~FolderCollection();
    virtual int Count() = 0;
    // 1-based, in the collection's order.
    virtual std::shared_ptr<Folder> Item(int index) = 0;
    // Creates a sub-folder; fails when one of that name exists or the name cannot be a folder name.
    virtual std::shared_ptr<Folder> Add(const QString &name) = 0;
};

class MM_HOSTAPI_EXPORT ItemCollection
{
public:
    virtual ~ItemCollection();
    virtual int Count() = 0;
    // 1-based. An item that cannot be read throws.
    virtual std::shared_ptr<host::Item> Item(int index) = 0;
};

class MM_HOSTAPI_EXPORT Folder : public HostObject
{
public:
    virtual QString Name() const = 0;
    virtual FolderCollection &Folders() = 0;
    virtual ItemCollection &Items() = 0;
};

class MM_HOSTAPI_EXPORT NameSpace : public HostObject
{
public:
    // olFolderContacts or olFolderSentMail.
    virtual std::shared_ptr<Folder> GetDefaultFolder(int folderType) = 0;
};

}   // namespace host
