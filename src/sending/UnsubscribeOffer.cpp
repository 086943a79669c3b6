#include "UnsubscribeOffer.h"

#include "host/Items.h"
#include "inbox/UnsubscribeToken.h"

using namespace Qt::StringLiterals;

namespace sending {
namespace {

QString placeholder()
{
    return u'#' + unsubscribePlaceholder + u'#';
}

}   // namespace

// m_offer reads m_out, not the moved-from parameter, which works because m_out is declared before
// it.
UnsubscribeOffer::UnsubscribeOffer(SendRequest::Unsubscribe out, const SendList &list, bool perRecipient, bool isHTML)
    : m_out(std::move(out)),
      m_offer(m_out.address, m_out.page),
      m_list(list),
      m_perRecipient(perRecipient),
      m_isHTML(isHTML)
{
}

std::optional<QString> UnsubscribeOffer::token(const QString &runId, const QList<int> &rows) const
{
    if (!m_out.on || m_out.key.isEmpty() || rows.size() != 1 || !m_perRecipient)
        return std::nullopt;
    return inbox::UnsubscribeToken(m_out.key).make(runId, m_list.number(rows.first()));
}

inbox::ListUnsubscribe::FieldValue UnsubscribeOffer::fieldsOf(int row) const
{
    // The function holds `this`, so it may not outlive the offer. Rows count from 1, hence row -
    // 1, and an unknown column gives no value rather than an empty one.
    return [this, row](const QString &field) -> std::optional<QString> {
        const qsizetype column = m_list.headers.indexOf(field);
        return column < 0 ? std::nullopt : std::optional<QString>(m_list.rows.at(row - 1).value(column));
    };
}

QString UnsubscribeOffer::fill(const QString &body, const QString &link) const
{
    if (m_list.headers.contains(unsubscribePlaceholder) || !body.contains(placeholder()))
        return body;
    if (!m_isHTML)
        return QString(body).replace(placeholder(), link);
    // The link is escaped because it stands both in a quoted attribute and as visible text.
    return QString(body).replace(placeholder(),
                                 link.isEmpty() ? QString() : u"<a href=\"%1\">%1</a>"_s.arg(link.toHtmlEscaped()));
}

void UnsubscribeOffer::apply(host::MailItem &copy, const QString &runId, const QList<int> &rows) const
{
    QString rowLink;
    if (const auto made = token(runId, rows)) {
        const auto headers = m_offer.headers(*made, fieldsOf(rows.first()));
        copy.setListUnsubscribe(headers.listUnsubscribe, headers.listUnsubscribePost);
        rowLink = m_offer.link(*made, fieldsOf(rows.first()));
    }
    if (m_isHTML) {
        // A body without the placeholder is not written back.
        if (const QString body = copy.HTMLBody(); body.contains(placeholder()))
            copy.setHTMLBody(fill(body, rowLink));
    } else if (const QString body = copy.Body(); body.contains(placeholder())) {
        copy.setBody(fill(body, rowLink));
    }
}

QString UnsubscribeOffer::filled(const QString &body, const QString &runId, int row) const
{
    const auto made = token(runId, {row});
    return fill(body, made ? m_offer.link(*made, fieldsOf(row)) : QString());
}

bool lacksUnsubscribeLink(const QString &body, const QStringList &headers, bool perRecipient, bool unsubscribeOn)
{
    return unsubscribeOn && perRecipient && !headers.contains(unsubscribePlaceholder) && !body.contains(placeholder());
}

}   // namespace sending
