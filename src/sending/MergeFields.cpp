#include "MergeFields.h"

#include "host/Error.h"

using namespace Qt::StringLiterals;

namespace sending {

QString MergeFields(const QString &text, const SendList &list, int row)
{
    if (row < 1 || row > list.rows.size())
        throw mm::Error(u"The send list has no row %1."_s.arg(row));
    const QStringList &values = list.rows.at(row - 1);
    QString merged = text;
    for (qsizetype column = 0; column < list.headers.size(); ++column) {
        if (column >= values.size())
            throw mm::Error(u"Row %1 of the send list has no value for \"%2\"."_s.arg(row).arg(list.headers.at(column)));
        merged.replace(u'#' + list.headers.at(column) + u'#', values.at(column), Qt::CaseSensitive);
    }
    return merged;
}

} // namespace sending
