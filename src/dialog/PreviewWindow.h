#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace sending {
class CopyPreview;
}

namespace dialog {

// The preview of a planned run: the copy of one row (or one BCC pack) at a time — From, To,
// BCC, subject, attachments and body — with Previous and Next over the copies in send order.
// The body shows in a browser that loads nothing, remote or local; placeholders left without a
// value are marked. "Send a test to me" hands the page shown to `sendTest`.
class PreviewWindow final : public QDialog
{
    Q_OBJECT

public:
    // The preview outlives the window.
    PreviewWindow(const sending::CopyPreview &preview, const QString &from, int page,
                  std::function<void(int page)> sendTest, QWidget *parent = nullptr);

    int page() const { return m_page; }
    // index: 0-based; clamped to the pages there are.
    void showPage(int index);

private:
    void markMissing(const QStringList &names);

    const sending::CopyPreview &m_preview;
    std::function<void(int)> m_sendTest;
    int m_page = 0;

    QLabel *lblPosition;
    QLineEdit *txtFrom;
    QLineEdit *txtTo;
    QLabel *lblCc;
    QLineEdit *txtCc;
    QLabel *lblBcc;
    QLineEdit *txtBcc;
    QLabel *lblSubject;
    QLabel *lblAttachments;
    QLabel *lblMissing;
    QTextBrowser *brwBody;
    QPushButton *cmdPrevious;
    QPushButton *cmdNext;
    QPushButton *cmdSendTest;
    QPushButton *cmdClose;
};

}   // namespace dialog
