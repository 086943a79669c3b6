#pragma once

#include "SendList.h"

#include <memory>

namespace host {
class MailItem;
class ObjectFactory;
}   // namespace host

namespace sending {

// The copies of a run, made from the template message: one per send-list row, merged or not,
// or one per BCC pack. Reads the template's subject and body once; never changes the template.
class RowCopy
{
public:
    // isHTML: the body is the template's HTML body, else its plain-text body. merge: every
    // "#Field#" of the subject and body takes the row's value (escaped as text in HTML).
    RowCopy(std::shared_ptr<host::MailItem> templ, bool isHTML, bool merge);

    bool isHTML() const { return m_isHTML; }

    // The subject and body row `row` (1-based) gets: merged when merging, the subject on one line.
    QString subject(const SendList &list, int row) const;
    QString body(const SendList &list, int row) const;

    // The copy row `row` gets, with no recipients yet: sending adds the row's address.
    std::shared_ptr<host::MailItem> forRow(const SendList &list, int row) const;
    // The copy of one BCC pack: `to` in To, the pack's addresses in BCC, nothing in CC.
    std::shared_ptr<host::MailItem> forPack(const QStringList &bcc, const QString &to) const;

private:
    std::shared_ptr<host::MailItem> m_templ;
    bool m_isHTML;
    bool m_merge;
    QString m_subject;
    QString m_body;
};

// Hands the copy to the Outbox with `recipient` added as To (none added when null) and starts
// the background delivery; returns once the copy is safely queued. Throws mm::Error.
void sendCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &recipient);

// Sends `copy` as a test to `ownAddress` alone, filed in the default Sent Items rather than a
// mailing's folder. Throws mm::Error.
void sendTestCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &ownAddress);

}   // namespace sending
