/*
 * Shows one mail item in an editable window and carries the user's edits back into it.
 * showMessage() fills the widgets from m_item and clears the modified flags; commit() goes the
 * other way, and saving, sending and currentItem() call it first so that they work on what is on
 * screen. m_bodyDirty guards the body, which is written back only after a change. Attachments and
 * pasted pictures bypass commit() and go into the message at once. When the window closes,
 * m_discard tells closeEvent() whether to ask about unsaved changes.
 */
#include "MailWindow.h"

#include "Host.h"
#include "host/Error.h"
#include "host/Redemption.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// The message body's editor: a picture pasted into an HTML body goes into the message as a
// picture of its own (shown by "cid:"), not as a link to a file no recipient has.
class BodyEdit final : public QTextEdit
{
public:
    // addPicture stores the picture in the message and returns the URL by which the body refers to
    // it.
    BodyEdit(QWidget *parent, std::function<QString(const QImage &)> addPicture)
        : QTextEdit(parent), m_addPicture(std::move(addPicture))
    {
    }

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override
    {
        // A plain text body cannot hold a picture, so there the base class decides alone.
        return (acceptRichText() && source->hasImage()) || QTextEdit::canInsertFromMimeData(source);
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        // In an HTML body a source that offers both a picture and text is pasted as the picture.
        if (!acceptRichText() || !source->hasImage()) {
            QTextEdit::insertFromMimeData(source);
            return;
        }
        const QImage picture = qvariant_cast<QImage>(source->imageData());
        // The source may announce an image that does not convert; then nothing is inserted and the
        // message gets no part.
        if (picture.isNull())
            return;
        const QString url = m_addPicture(picture);
        // Registered under its URL before it is inserted, because the document cannot load a
        // "cid:" URL by itself.
        document()->addResource(QTextDocument::ImageResource, QUrl(url), picture);
        textCursor().insertImage(url);
    }

private:
    std::function<QString(const QImage &)> m_addPicture;
};

// Kilobytes are rounded up: 1023 gives "1023 B", 1024 gives "1 KB" and 1025 gives (1025 + 1023) /
// 1024 = "2 KB".
QString sizeText(qsizetype bytes)
{
    return bytes < 1024 ? u"%1 B"_s.arg(bytes) : u"%1 KB"_s.arg((bytes + 1023) / 1024);
}

}   // namespace

MailWindow::MailWindow(Host &host, std::shared_ptr<host::local::LocalMailItem> item, QString filePath)
    : ItemWindow(host), m_item(std::move(item)), m_filePath(std::move(filePath))
{
    buildWidgets();
    buildMenus();
    setUpCommandBars({idSend});
    // Runs after both builders, because it sets the HTML and style actions as well as the fields.
    showMessage();
    // The item is shared and can outlive the window, so its callbacks hold a QPointer, which turns
    // null once the window is destroyed.
    m_item->onClose = [window = QPointer<MailWindow>(this)](int closeMode) {
        if (window)
            window->closeItem(closeMode);
    };
    // Deletion of the item is handled like a finished send: a draft in Drafts goes and the window
    // closes without asking.
    m_item->onDelete = [window = QPointer<MailWindow>(this)] {
        if (window)
            window->sent();
    };
    resize(760, 560);
}

void MailWindow::buildWidgets()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const host::local::Identity &identity = m_host.factory().identity();
    m_from = new QLabel(u"%1 <%2>"_s.arg(identity.name, identity.address), central);
    m_from->setObjectName(u"From"_s);
    fields->addRow(u"From:"_s, m_from);
    const auto addLine = [&](QLineEdit *&edit, const QString &name, const QString &label) {
        edit = new QLineEdit(central);
        edit->setObjectName(name);
        // textEdited is emitted for the user's typing but not for setText(), so filling the fields
        // in showMessage() does not mark the message as modified.
        connect(edit, &QLineEdit::textEdited, this, &MailWindow::markModified);
        fields->addRow(label, edit);
    };
    addLine(m_to, u"To"_s, u"&To:"_s);
    addLine(m_cc, u"Cc"_s, u"&Cc:"_s);
    addLine(m_subject, u"Subject"_s, u"&Subject:"_s);
    connect(m_subject, &QLineEdit::textEdited, this, &MailWindow::updateTitle);

    auto *attachmentRow = new QHBoxLayout;
    m_attachments = new QListWidget(central);
    m_attachments->setObjectName(u"Attachments"_s);
    m_attachments->setFlow(QListView::LeftToRight);
    m_attachments->setFixedHeight(m_attachments->fontMetrics().height() * 2 + 8);
    auto *add = new QPushButton(u"Attach &File..."_s, central);
    add->setObjectName(u"AddAttachment"_s);
    auto *remove = new QPushButton(u"&Remove"_s, central);
    remove->setObjectName(u"RemoveAttachment"_s);
    connect(add, &QPushButton::clicked, this, &MailWindow::addAttachment);
    connect(remove, &QPushButton::clicked, this, &MailWindow::removeAttachment);
    attachmentRow->addWidget(m_attachments, 1);
    attachmentRow->addWidget(add);
    attachmentRow->addWidget(remove);
    fields->addRow(u"Attachments:"_s, attachmentRow);

    m_body = new BodyEdit(central, [this](const QImage &picture) { return addPastedPicture(picture); });
    m_body->setObjectName(u"Body"_s);
    // Unlike textEdited, this also fires when code fills the editor, so showMessage() has to clear
    // both flags afterwards.
    connect(m_body->document(), &QTextDocument::contentsChanged, this, [this] {
        m_bodyDirty = true;
        markModified();
    });

    layout->addLayout(fields);
    layout->addWidget(m_body, 1);
    setCentralWidget(central);
}

void MailWindow::buildMenus()
{
    QAction *save = fileMenu()->addAction(u"&Save Draft"_s, QKeySequence::Save, this, &MailWindow::saveDraft);
    save->setObjectName(u"actionSaveDraft"_s);

    QMenu *format = menuBar()->addMenu(u"F&ormat"_s);
    m_htmlAction = format->addAction(u"&HTML"_s);
    m_htmlAction->setObjectName(u"actionHtml"_s);
    m_htmlAction->setCheckable(true);
    // triggered comes from the user's click and not from setChecked(), so setHtmlEditing() can set
    // the check mark without being called again.
    connect(m_htmlAction, &QAction::triggered, this, &MailWindow::setHtmlEditing);
    format->addSeparator();
    // apply() gets an empty format to fill and the format at the cursor to read. Merging sets just
    // the property it filled, so making text bold keeps its italics, font and colour.
    const auto addStyle = [&](const QString &text, const QKeySequence &keys, auto apply) {
        QAction *action = format->addAction(text, keys, this, [this, apply] {
            QTextCharFormat change;
            apply(change, m_body->currentCharFormat());
            m_body->mergeCurrentCharFormat(change);
        });
        m_styleActions += action;
    };
    addStyle(u"&Bold"_s, QKeySequence::Bold, [](QTextCharFormat &change, const QTextCharFormat &current) {
        // Any weight above Normal counts as bold: DemiBold text turns Normal first, and the next
        // use makes it Bold.
        change.setFontWeight(current.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    });
    addStyle(u"&Italic"_s, QKeySequence::Italic, [](QTextCharFormat &change, const QTextCharFormat &current) {
        change.setFontItalic(!current.fontItalic());
    });
    addStyle(u"&Underline"_s, QKeySequence::Underline, [](QTextCharFormat &change, const QTextCharFormat &current) {
        change.setFontUnderline(!current.fontUnderline());
    });
}

QString MailWindow::addPastedPicture(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The number follows the count of inline parts: with two present, the new one is number 3,
    // named picture3.png, with an id that starts with "pasted3.". The first 12 hex digits of the
    // PNG's SHA-1 complete the id, so it depends on the content too.
    const int number = int(m_item->message().inlineParts().size()) + 1;
    const QString id = u"pasted%1.%2@corvane"_s.arg(number).arg(
        QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex().left(12)));
    m_item->AddInlinePicture(id, u"picture%1.png"_s.arg(number), png);
    markModified();
    return u"cid:"_s + id;
}

void MailWindow::showMessage()
{
    m_to->setText(m_item->To());
    m_cc->setText(m_item->CC());
    m_subject->setText(m_item->Subject());
    showAttachments();
    m_html = m_item->message().hasHtmlBody();
    m_htmlAction->setChecked(m_html);
    // Set before the body is loaded, so that pasting follows the format of the message now shown.
    m_body->setAcceptRichText(m_html);
    // Pictures inside the message (pasted ones included) are shown from their parts.
    for (const auto &[id, part] : m_item->message().inlineParts())
        m_body->document()->addResource(QTextDocument::ImageResource, QUrl(u"cid:"_s + id),
                                        QImage::fromData(part.data));
    if (m_html)
        m_body->setHtml(m_item->HTMLBody());
    else
        m_body->setPlainText(m_item->Body());
    for (QAction *action : std::as_const(m_styleActions))
        action->setEnabled(m_html);
    // Comes after the body is loaded, since loading it has just set both flags through
    // contentsChanged.
    m_bodyDirty = false;
    setWindowModified(false);
    updateTitle();
}

void MailWindow::showAttachments()
{
    // The list is rebuilt in the order of the message's attachments; removeAttachment() relies on
    // a row being the attachment's index.
    m_attachments->clear();
    const QList<host::local::Attachment> attachments = m_item->message().attachments();
    for (const host::local::Attachment &attachment : attachments)
        m_attachments->addItem(u"%1 (%2)"_s.arg(attachment.fileName, sizeText(attachment.data.size())));
}

std::shared_ptr<host::Item> MailWindow::currentItem()
{
    // Callers get the item with the text typed so far, not as it was last saved.
    commit();
    return m_item;
}

int MailWindow::editorType() const
{
    return m_html ? host::olEditorHTML : host::olEditorText;
}

void MailWindow::setHtmlEditing(bool html)
{
    // Done before the early return, so that a call from code and a click on the action both leave
    // the check mark in step with the mode.
    m_htmlAction->setChecked(html);
    if (html == m_html)
        return;
    m_html = html;
    m_body->setAcceptRichText(html);
    if (!html)
        m_body->setPlainText(m_body->toPlainText());   // drops the formatting
    for (QAction *action : std::as_const(m_styleActions))
        action->setEnabled(html);
    // The change of format alone makes the body differ from the item's, even if no character
    // changed, so commit() has to write it.
    m_bodyDirty = true;
    markModified();
}

void MailWindow::commit()
{
    m_item->setTo(m_to->text());
    m_item->setCC(m_cc->text());
    m_item->setSubject(m_subject->text());
    if (!m_bodyDirty)
        return;   // the item keeps its body exactly as it was read
    if (m_html) {
        m_item->setHTMLBody(m_body->toHtml());
    } else {
        // The HTML body has to go as well, or showMessage() would find it and open the message as
        // HTML again.
        m_item->message().removeHtmlBody();
        m_item->setBody(m_body->toPlainText());
    }
    m_bodyDirty = false;
}

bool MailWindow::saveDraft()
{
    commit();
    const host::local::Identity &identity = m_host.factory().identity();
    m_item->message().setFrom(identity.name, identity.address);
    // An empty m_filePath makes a new draft; otherwise the message goes to the file it came from.
    const auto stored = m_host.store().saveDraft(m_item->message(), m_filePath);
    if (!stored) {
        m_host.prompts().warning(this, u"Save Draft"_s, stored.error());
        return false;
    }
    // Remembered so that the next save writes the same draft instead of adding another, and so
    // that sent() can find the file to remove.
    m_filePath = *stored;
    setWindowModified(false);
    statusBar()->showMessage(u"Saved as %1"_s.arg(QDir::toNativeSeparators(m_filePath)), 5000);
    return true;
}

void MailWindow::runHostControl(int id)
{
    if (id == idSend)
        send();
}

void MailWindow::send()
{
    commit();
    // Creating the object and sending both report failure by throwing mm::Error. The window then
    // stays open with the text in place, and the draft is kept.
    try {
        const auto safeItem = host::createObject<host::SafeMailItem>(m_host.factory(), host::progIdSafeMailItem);
        safeItem->setItem(m_item);
        safeItem->Send();
    } catch (const mm::Error &error) {
        m_host.prompts().warning(this, u"Send"_s, error.description());
        return;
    }
    m_host.sendReceive();
    sent();
}

void MailWindow::sent()
{
    // Only a draft of the store goes: a message file the user keeps elsewhere is the user's.
    const QString drafts = QFileInfo(m_host.draftsFolder()).canonicalFilePath() + u'/';
    // Both paths are canonical, so symbolic links do not hide a match, and the trailing slash
    // keeps a sibling such as "Drafts-old" from passing as Drafts. A file that is already gone has
    // an empty canonical path and is skipped.
    if (!m_filePath.isEmpty() && QFileInfo(m_filePath).canonicalFilePath().startsWith(drafts)
        && !m_host.store().removeMessage(host::local::draftsFolder, m_host.store().index().placeOf(m_filePath).name)) {
        m_host.prompts().warning(this, u"Send"_s,
                                 u"The message was sent, but its draft %1 cannot be removed from Drafts."_s.arg(
                                     QDir::toNativeSeparators(m_filePath)));
    }
    // Reached even when the draft could not be removed: the message has gone, so there is nothing
    // left to save.
    closeItem(host::olDiscard);
}

void MailWindow::closeItem(int closeMode)
{
    // A failed save keeps the window open, so the text is not lost.
    if (closeMode == host::olSave && !saveDraft())
        return;
    // After olSave the message is already stored, so both olSave and olDiscard close without a
    // question; olPromptForSave leaves the question to closeEvent().
    m_discard = closeMode != host::olPromptForSave;
    close();
}

void MailWindow::closeEvent(QCloseEvent *event)
{
    if (!m_discard && isWindowModified()) {
        const QString subject = m_subject->text().isEmpty() ? u"this message"_s : u"\"%1\""_s.arg(m_subject->text());
        switch (m_host.prompts().askSave(this, u"Save %1 as a draft before closing?"_s.arg(subject))) {
        case Prompts::SaveAnswer::Save:
            // Choosing Save and then failing to write counts as Cancel.
            if (!saveDraft()) {
                event->ignore();
                return;
            }
            break;
        case Prompts::SaveAnswer::Discard: break;
        case Prompts::SaveAnswer::Cancel: event->ignore(); return;
        }
    }
    event->accept();
}

void MailWindow::addAttachment()
{
    const QString path = m_host.prompts().openFile(this, u"Attach File"_s, QDir::homePath(), u"All files (*)"_s);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_host.prompts().warning(this, u"Attach File"_s,
                                 u"%1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    // The content is copied into the message here, so later changes to the file on disk do not
    // reach it.
    m_item->message().addAttachment(
        {QFileInfo(path).fileName(), QMimeDatabase().mimeTypeForFile(path).name(), file.readAll()});
    showAttachments();
    markModified();
}

void MailWindow::removeAttachment()
{
    const int row = m_attachments->currentRow();
    // currentRow() is -1 when no attachment is current.
    if (row < 0)
        return;
    m_item->message().removeAttachment(row);
    showAttachments();
    markModified();
}

void MailWindow::markModified()
{
    setWindowModified(true);
}

void MailWindow::updateTitle()
{
    const QString subject = m_subject->text().isEmpty() ? u"Untitled"_s : m_subject->text();
    // Qt shows "[*]" as an asterisk while the window is marked modified and hides it otherwise.
    setWindowTitle(u"%1[*] - Message"_s.arg(subject));
}

}   // namespace app
