#pragma once

#include "SendRequest.h"
#include "inbox/ListUnsubscribe.h"

#include <QList>
#include <QString>

#include <optional>

namespace host {
class MailItem;
}

namespace sending {

// The way out a copy offers its recipient: the List-Unsubscribe header with the row's own token,
// and "#Unsubscribe#" in the body as the row's link (a link in HTML, the address in plain text).
// A copy for more than one row (a BCC pack), or of a run that offers no way out, gets no header
// and loses the placeholder; a list column of that name fills the placeholder instead. Used by
// the run and by the preview, so that the preview shows what is sent.
class UnsubscribeOffer
{
public:
    // list: the run's list; it outlives the offer.
    UnsubscribeOffer(SendRequest::Unsubscribe out, const SendList &list, bool perRecipient, bool isHTML);

    // Sets the header and fills the body of the copy for `rows` (1-based, of the list) of run
    // `runId`.
    void apply(host::MailItem &copy, const QString &runId, const QList<int> &rows) const;
    // `body` with the placeholder filled for `row` (1-based) of run `runId`.
    QString filled(const QString &body, const QString &runId, int row) const;

private:
    std::optional<QString> token(const QString &runId, const QList<int> &rows) const;
    inbox::ListUnsubscribe::FieldValue fieldsOf(int row) const;
    QString fill(const QString &body, const QString &link) const;

    SendRequest::Unsubscribe m_out;
    inbox::ListUnsubscribe m_offer;
    const SendList &m_list;
    bool m_perRecipient;
    bool m_isHTML;
};

// The copies for one recipient carry a way out, but the message's text shows none: `body` has
// no "#Unsubscribe#" (and no list column of that name fills one).
bool lacksUnsubscribeLink(const QString &body, const QStringList &headers, bool perRecipient, bool unsubscribeOn);

}   // namespace sending
