#pragma once

#include "ItemWindow.h"
#include "host/local/LocalMailItem.h"

class QAction;
class QImage;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;

namespace app {

// A message window for one mail message: From (the identity), To, Cc, Subject, attachments
// and the body, edited as plain text or as HTML. The host's Send sends it.
class MailWindow final : public ItemWindow
{
    Q_OBJECT

public:
    // filePath: the file the message was read from, where Save Draft writes it; empty for a
    // new message, which is saved into the store's Drafts folder.
    MailWindow(Host &host, std::shared_ptr<host::local::LocalMailItem> item, QString filePath);

    std::shared_ptr<host::Item> currentItem() override;
    int editorType() const override;

    const QString &filePath() const { return m_filePath; }
    // Writes the message as a file; false when it could not be written (the user was told).
    bool saveDraft();
    void setHtmlEditing(bool html);

protected:
    void runHostControl(int id) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWidgets();
    void buildMenus();
    void showMessage();
    void showAttachments();
    // Puts what the user typed into the item.
    void commit();
    void send();
    void closeItem(int closeMode);
    // The message went: the window closes without saving and its draft leaves Drafts.
    void sent();
    void addAttachment();
    void removeAttachment();
    // Puts a pasted picture into the message; the "cid:" URL the body shows it by.
    QString addPastedPicture(const QImage &picture);
    void markModified();
    void updateTitle();

    std::shared_ptr<host::local::LocalMailItem> m_item;
    QString m_filePath;
    bool m_html = false;
    bool m_bodyDirty = false;   // the body differs from the item's
    bool m_discard = false;     // closing without asking to save
    QLabel *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_cc = nullptr;
    QLineEdit *m_subject = nullptr;
    QListWidget *m_attachments = nullptr;
    QTextEdit *m_body = nullptr;
    QAction *m_htmlAction = nullptr;
    QList<QAction *> m_styleActions;   // bold, italic, underline: HTML only
};

}   // namespace app
