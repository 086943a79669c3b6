/*
 * Shows one copy of a planned run at a time in a dialog. The constructor builds the widgets once
 * and ends with showPage, which Previous and Next call again with the neighbouring index; it
 * fetches the page from the preview and refills the fields, the warning line and the body. The
 * buttons and the test callback work from the index in m_page. Placeholders without a match get
 * the same background colour in the subject, through markup, and in the body, through character
 * formats set by markMissing.
 */
#include "PreviewWindow.h"

#include "language/Language.h"
#include "sending/CopyPreview.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {
namespace {

const QColor missingColour(0xff, 0xd5, 0x4f);

QString placeholder(const QString &name)
{
    return u'#' + name + u'#';
}

QStringList placeholders(const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names)
        shown.append(placeholder(name));
    return shown;
}

// A browser that fetches nothing: no remote images, no local files, and links do not open. It
// shows the pictures the copy carries inside it ("cid:"), from the bytes the copy carries.
class OfflineBrowser final : public QTextBrowser
{
public:
    // Keeps a reference to the list, not a copy, so the list must outlive the browser.
    explicit OfflineBrowser(const QList<sending::InlinePicture> &pictures) : m_pictures(pictures)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }
    QVariant loadResource(int type, const QUrl &url) override
    {
        // The base class is not called, so a style sheet, a web image or a file path yields
        // nothing here.
        if (type != QTextDocument::ImageResource || url.scheme().compare(u"cid"_s, Qt::CaseInsensitive) != 0)
            return {};
        for (const sending::InlinePicture &picture : m_pictures) {
            // For "cid:logo@mail" the path is "logo@mail", compared with the content id exactly,
            // case included.
            if (picture.contentId == url.path())
                return QImage::fromData(picture.data);
        }
        return {};
    }

private:
    const QList<sending::InlinePicture> &m_pictures;
};

QLineEdit *readOnly(const QString &name)
{
    auto *box = new QLineEdit;
    box->setObjectName(name);
    box->setReadOnly(true);
    return box;
}

}   // namespace

// `preview` is held by reference and needs at least one page, as showPage clamps to the range 0 to
// count() - 1. `sendTest` must be callable, since the button calls it without a test.
PreviewWindow::PreviewWindow(const sending::CopyPreview &preview, const QString &from, int page,
                             std::function<void(int page)> sendTest, QWidget *parent)
    : QDialog(parent), m_preview(preview), m_sendTest(std::move(sendTest))
{
    setObjectName(u"PreviewWindow"_s);
    setWindowTitle(LangText(Text::PreviewCaption));
    lblPosition = new QLabel;
    lblPosition->setObjectName(u"lblPosition"_s);
    txtFrom = readOnly(u"txtFrom"_s);
    txtFrom->setText(from);
    txtTo = readOnly(u"txtTo"_s);
    lblCc = new QLabel(LangText(Text::PreviewCc));
    txtCc = readOnly(u"txtCc"_s);
    lblBcc = new QLabel(LangText(Text::PreviewBcc));
    txtBcc = readOnly(u"txtBcc"_s);
    lblSubject = new QLabel;
    lblSubject->setObjectName(u"lblSubject"_s);
    lblSubject->setTextFormat(Qt::RichText);
    lblSubject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAttachments = new QLabel;
    lblAttachments->setObjectName(u"lblAttachments"_s);
    // Plain text keeps a file name with "<b>" in it from being read as markup.
    lblAttachments->setTextFormat(Qt::PlainText);
    lblMissing = new QLabel;
    lblMissing->setObjectName(u"lblMissing"_s);
    lblMissing->setTextFormat(Qt::PlainText);
    lblMissing->setWordWrap(true);
    lblMissing->setStyleSheet(u"background: %1; padding: 4px;"_s.arg(missingColour.name()));
    brwBody = new OfflineBrowser(preview.pictures());
    brwBody->setObjectName(u"brwBody"_s);
    cmdPrevious = new QPushButton(LangText(Text::PreviewPrevious));
    cmdPrevious->setObjectName(u"cmdPrevious"_s);
    cmdNext = new QPushButton(LangText(Text::PreviewNext));
    cmdNext->setObjectName(u"cmdNext"_s);
    cmdSendTest = new QPushButton(LangText(Text::SendTestToMe));
    cmdSendTest->setObjectName(u"cmdSendTest"_s);
    cmdClose = new QPushButton(LangText(Text::Close));
    cmdClose->setObjectName(u"cmdClose"_s);

    auto *fields = new QFormLayout;
    fields->addRow(LangText(Text::PreviewFrom), txtFrom);
    fields->addRow(LangText(Text::PreviewTo), txtTo);
    fields->addRow(lblCc, txtCc);
    fields->addRow(lblBcc, txtBcc);
    fields->addRow(LangText(Text::PreviewSubject), lblSubject);
    fields->addRow(LangText(Text::PreviewAttachments), lblAttachments);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdPrevious);
    buttons->addWidget(cmdNext);
    buttons->addWidget(lblPosition, 1, Qt::AlignCenter);
    buttons->addWidget(cmdSendTest);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblMissing);
    layout->addWidget(brwBody, 1);
    layout->addLayout(buttons);

    connect(cmdPrevious, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(cmdSendTest, &QPushButton::clicked, this, [this] { m_sendTest(m_page); });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 620);
    // Comes last because showPage writes to the widgets made above, and setVisible(true) on a
    // label not yet placed in the dialog would open it as a window of its own.
    showPage(page);
}

void PreviewWindow::showPage(int index)
{
    // With 5 copies the range is 0 to 4: a request for 7 shows 4, and -1 shows 0.
    m_page = std::clamp(index, 0, m_preview.count() - 1);
    const sending::PreviewPage shown = m_preview.page(m_page);
    // A copy with BCC addresses counts as a pack, which changes the position text and shows the
    // BCC row.
    const bool pack = !shown.bcc.isEmpty();
    lblPosition->setText(LangText(pack ? Text::PreviewBccCopyOf : Text::PreviewCopyOf,
                                  QStringList{QString::number(m_page + 1), QString::number(m_preview.count())}));
    txtTo->setText(shown.to);
    txtCc->setText(shown.cc.join(u"; "_s));
    // The label is hidden along with its box, or a caption with nothing beside it would stay.
    lblCc->setVisible(!shown.cc.isEmpty());
    txtCc->setVisible(!shown.cc.isEmpty());
    txtBcc->setText(shown.bcc.join(u"; "_s));
    lblBcc->setVisible(pack);
    txtBcc->setVisible(pack);

    // The subject is escaped first, so only the marks are markup.
    QString subject = shown.subject.toHtmlEscaped();
    for (const QString &name : shown.unmatched) {
        // The name is escaped like the subject, else it would not be found: "A&B" stands there as
        // "#A&amp;B#".
        const QString escaped = placeholder(name).toHtmlEscaped();
        // arg() with two values fills both in one pass, so a "%1" inside a name is left alone.
        subject.replace(escaped, u"<span style=\"background:%1\">%2</span>"_s.arg(missingColour.name(), escaped));
    }
    lblSubject->setText(subject);
    lblAttachments->setText(shown.attachments.isEmpty() ? LangText(Text::PreviewNoAttachments)
                                                        : shown.attachments.join(u", "_s));

    QStringList missing;
    if (!shown.problem.isEmpty())
        missing.append(LangText(Text::PreviewNoCopy, QStringList{shown.problem}));
    if (!shown.unmatched.isEmpty())
        missing.append(LangText(Text::PreviewUnmatched, QStringList{placeholders(shown.unmatched).join(u", "_s)}));
    // Empty fields are listed here but not marked in the text, unlike the unmatched names.
    if (!shown.emptyFields.isEmpty())
        missing.append(LangText(Text::PreviewEmptyFields, QStringList{placeholders(shown.emptyFields).join(u", "_s)}));
    lblMissing->setText(missing.join(u' '));
    lblMissing->setVisible(!missing.isEmpty());

    if (m_preview.isHTML())
        brwBody->setHtml(shown.body);
    else
        brwBody->setPlainText(shown.body);
    // Runs after the body is set, since setHtml and setPlainText replace the document's content
    // and with it the earlier marks.
    markMissing(shown.unmatched);

    cmdPrevious->setEnabled(m_page > 0);
    cmdNext->setEnabled(m_page + 1 < m_preview.count());
}

void PreviewWindow::markMissing(const QStringList &names)
{
    QTextCharFormat mark;
    mark.setBackground(missingColour);
    QTextDocument *document = brwBody->document();
    for (const QString &name : names) {
        // Each further search starts at the end of the last match, so the loop moves forward and
        // stops at the null cursor once nothing more is found. Merging adds the background and
        // leaves other formatting, such as bold, as it is.
        for (QTextCursor found = document->find(placeholder(name), 0, QTextDocument::FindCaseSensitively);
             !found.isNull(); found = document->find(placeholder(name), found, QTextDocument::FindCaseSensitively))
            found.mergeCharFormat(mark);
    }
}

}   // namespace dialog
