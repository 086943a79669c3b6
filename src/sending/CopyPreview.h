#pragma once

#include "PreSendCheck.h"
#include "RowCopy.h"
#include "UnsubscribeOffer.h"

namespace sending {

// What one row (or one BCC pack) of a planned run gets, for the preview.
struct PreviewPage {
    QString to;        // the row's address, or the own address of a BCC pack
    QStringList cc;    // the row's Cc addresses, as its copy carries them
    QStringList bcc;   // the addresses of a BCC pack
    QString subject;
    QString body;              // HTML or plain text, as the copy carries it ("#Unsubscribe#" as the link)
    QStringList unmatched;     // placeholders that stay as written
    QStringList emptyFields;   // fields the message uses that are empty in this row
    QStringList attachments;   // the message's, then the row's own files (names)
    QString problem;           // why the row gets no copy (a file of its own cannot be read)
};

// The copies of a planned run, page by page in send order: one page per row, or one per BCC
// pack. Builds each copy the way the run does (RowCopy, UnsubscribeOffer), so what it shows is
// what is sent; the unsubscribe token is made with the planned key (a run without one offers no
// way out) and a run id of the preview's own, as the run's id is made when it starts.
class CopyPreview
{
public:
    // packTo: the address in To of every BCC pack. Throws mm::Error when BCC packs are planned
    // with a pack size below 1.
    CopyPreview(const std::shared_ptr<host::MailItem> &templ, bool isHTML, PlannedRun run, QString packTo);

    bool isHTML() const { return m_copies.isHTML(); }
    // The pictures every copy carries inside it, shown by "cid:" in the HTML body.
    const QList<InlinePicture> &pictures() const { return m_copies.pictures(); }
    int count() const;
    // index: 0-based, below count().
    PreviewPage page(int index) const;
    // The copy page `index` stands for, without To: sending adds it. Null when the row gets
    // none (page().problem says why).
    std::shared_ptr<host::MailItem> copy(int index) const;
    // The page the first row with this address is on (letter case not counted); 0 when none.
    int pageOf(const QString &address) const;

private:
    // The addresses of BCC pack `index`, in list order.
    QStringList packAddresses(int index) const;

    RowCopy m_copies;
    PlannedRun m_run;
    UnsubscribeOffer m_offer;
    QString m_packTo;
    QStringList m_unmatched;
    QStringList m_used;          // the columns the message uses
    QStringList m_attachments;   // the message's own
};

}   // namespace sending
