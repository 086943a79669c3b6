/*
 * Fills a row's values into a text with one loop, which takes the way a value is written as a
 * function: unchanged for plain text, escaped for HTML.
 */
#include "MergeFields.h"

#include "host/Error.h"

using namespace Qt::StringLiterals;

namespace sending {
namespace {

QString asIs(const QString &value)
{
    return value;
}

QString escapedForHtml(const QString &value)
{
    // Escaping comes first, or the references and break tags added after it would be escaped too.
    // CR LF goes before its single characters, or it would give two breaks.
    return value.toHtmlEscaped()
        .replace(u'\'', u"&#39;"_s)
        .replace(u"\r\n"_s, u"<br>"_s)
        .replace(u'\r', u"<br>"_s)
        .replace(u'\n', u"<br>"_s);
}

QString merge(const QString &text, const SendList &list, int row, QString (*valueText)(const QString &))
{
    if (row < 1 || row > list.rows.size())
        throw mm::Error(u"The send list has no row %1."_s.arg(row));
    const QStringList &values = list.rows.at(row - 1);
    QString merged = text;
    for (qsizetype column = 0; column < list.headers.size(); ++column) {
        // A short row throws even when the text does not use the missing column; values beyond the
        // headers are ignored.
        if (column >= values.size())
            throw mm::Error(
                u"Row %1 of the send list has no value for \"%2\"."_s.arg(row).arg(list.headers.at(column)));
        merged.replace(u'#' + list.headers.at(column) + u'#', valueText(values.at(column)), Qt::CaseSensitive);
    }
    return merged;
}

}   // namespace

QString MergeFields(const QString &text, const SendList &list, int row)
{
    return merge(text, list, row, &asIs);
}

QString mergeFieldsHtml(const QString &html, const SendList &list, int row)
{
    return merge(html, list, row, &escapedForHtml);
}

QString subjectLine(QString text)
{
    return text.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
}

}   // namespace sending
