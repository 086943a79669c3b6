/*
 * Checks the unsubscribe settings a user gave and builds from them, for one recipient's token, the
 * header values and the body link of a message. The constructor trims both settings, so problem()
 * judges the same text that the URLs are built from, and a page of blanks counts as no page.
 * headers() and link() share mailtoUrl() and pageUrl(), and neither asks problem(), so the caller
 * has to do that first.
 */
#include "ListUnsubscribe.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace inbox {

namespace {

const QString tokenPlaceholder = u"{token}"_s;

QString percentEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}   // namespace

ListUnsubscribe::ListUnsubscribe(QString mailtoAddress, QString pageTemplate)
    : m_mailto(std::move(mailtoAddress).trimmed()), m_page(std::move(pageTemplate).trimmed())
{
}

std::optional<QString> ListUnsubscribe::problem() const
{
    static const QRegularExpression address(u"^[^@\\s<>\"(),;:]+@[^@\\s<>\"(),;:]+\\.[^@\\s<>\"(),;:]+$"_s);
    // An empty address fails here too, so the sender's address must be filled in before the object
    // is made.
    if (!address.match(m_mailto).hasMatch())
        return u"The unsubscribe address \"%1\" is not an e-mail address. Give the address that receives unsubscribe requests, or leave it empty to use the sender's."_s
            .arg(m_mailto);
    if (m_page.isEmpty())
        return std::nullopt;
    // Strict parsing rejects braces, so a plain "x" stands in for the placeholder while the
    // address is checked.
    const QUrl page(QString(m_page).replace(tokenPlaceholder, u"x"_s), QUrl::StrictMode);
    if (!m_page.startsWith(u"https://"_s, Qt::CaseInsensitive) || !page.isValid() || page.host().isEmpty())
        return u"The unsubscribe page \"%1\" is not an https address. Give an address that starts with https://."_s.arg(
            m_page);
    if (!m_page.contains(tokenPlaceholder))
        return u"The unsubscribe page \"%1\" has no %2: without it the page cannot tell which recipient asks to leave."_s
            .arg(m_page, tokenPlaceholder);
    return std::nullopt;
}

QString ListUnsubscribe::mailtoUrl(const QString &token) const
{
    // Both values go in with one arg() call: chained calls would read the "%20" of an encoded
    // subject as a place marker.
    return u"mailto:%1?subject=%2"_s.arg(m_mailto, percentEncoded(requestSubject(token)));
}

QString ListUnsubscribe::pageUrl(const QString &token, const FieldValue &fieldValue) const
{
    static const QRegularExpression field(u"#([^#\\s]+)#"_s);
    QString url;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &match : field.globalMatch(m_page)) {
        // A field the list does not have keeps its "#Name#" text in the link.
        const std::optional<QString> value = fieldValue(match.captured(1));
        url += QStringView(m_page).sliced(done, match.capturedStart(0) - done);
        url += value ? percentEncoded(*value) : match.captured(0);
        done = match.capturedEnd(0);
    }
    url += QStringView(m_page).sliced(done);
    // The token goes in last and unencoded, so it must already suit a URL. A row value cannot
    // forge the placeholder, because its braces were percent-encoded above.
    return url.replace(tokenPlaceholder, token);
}

ListUnsubscribe::Headers ListUnsubscribe::headers(const QString &token, const FieldValue &fieldValue) const
{
    if (m_page.isEmpty())
        return {u"<%1>"_s.arg(mailtoUrl(token)), {}};
    // The page first: mail programs take the first way they support, and one-click needs it.
    return {u"<%1>, <%2>"_s.arg(pageUrl(token, fieldValue), mailtoUrl(token)), u"List-Unsubscribe=One-Click"_s};
}

QString ListUnsubscribe::link(const QString &token, const FieldValue &fieldValue) const
{
    return m_page.isEmpty() ? mailtoUrl(token) : pageUrl(token, fieldValue);
}

QString ListUnsubscribe::requestSubject(const QString &token)
{
    return u"Unsubscribe "_s + token;
}

}   // namespace inbox
