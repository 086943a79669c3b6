#include "RowCopy.h"

#include "MergeFields.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"
#include "language/Language.h"

using language::LangText;
using language::Text;

namespace sending {

RowCopy::RowCopy(std::shared_ptr<host::MailItem> templ, bool isHTML, bool merge)
    : m_templ(std::move(templ)),
      m_isHTML(isHTML),
      m_merge(merge),
      m_subject(m_templ->Subject()),
      m_body(isHTML ? m_templ->HTMLBody() : m_templ->Body())
{
}

QString RowCopy::subject(const SendList &list, int row) const
{
    return m_merge ? subjectLine(MergeFields(m_subject, list, row)) : m_subject;
}

QString RowCopy::body(const SendList &list, int row) const
{
    if (!m_merge)
        return m_body;
    return m_isHTML ? mergeFieldsHtml(m_body, list, row) : MergeFields(m_body, list, row);
}

std::shared_ptr<host::MailItem> RowCopy::forRow(const SendList &list, int row) const
{
    auto copy = m_templ->Copy();
    copy->setTo(QString());
    copy->setCC(QString());
    copy->setBCC(QString());
    if (m_merge) {
        if (m_isHTML)
            copy->setHTMLBody(body(list, row));
        else
            copy->setBody(body(list, row));
        copy->setSubject(subject(list, row));
    }
    return copy;
}

std::shared_ptr<host::MailItem> RowCopy::forPack(const QStringList &bcc, const QString &to) const
{
    auto copy = m_templ->Copy();
    copy->setCC(QString());
    copy->setBCC(bcc.join(u';'));
    copy->setTo(to);
    return copy;
}

void sendCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &recipient)
{
    auto safe = host::createObject<host::SafeMailItem>(factory, host::progIdSafeMailItem);
    safe->setItem(copy);
    if (!recipient.isNull())
        safe->Recipients().Add(recipient);
    safe->Send();
    host::createObject<host::MAPIUtils>(factory, host::progIdMAPIUtils)->DeliverNow();
}

void sendTestCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &ownAddress)
{
    if (ownAddress.trimmed().isEmpty())
        throw mm::Error(LangText(Text::TestNoOwnAddress));
    copy->setTo(QString());
    copy->setCC(QString());
    copy->setBCC(QString());
    copy->setSaveSentMessageFolder(nullptr);
    sendCopy(factory, copy, ownAddress);
}

}   // namespace sending
