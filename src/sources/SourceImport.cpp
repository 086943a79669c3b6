#include "SourceImport.h"

#include "MergeResultModel.h"
#include "contacts/IsValidEmail.h"
#include "language/Language.h"

#include <algorithm>

using language::LangText;
using language::Text;

namespace sources {

ImportOutcome runImport(const RecordReader &reader, const QString &path, const QString &table,
                        const QList<Field> &fields, const ImportChoice &choice, MergeResultModel &list)
{
    if (choice.emailField < 0 || choice.emailField >= fields.size())
        return {ImportStatus::NoEmailField, {}, {}, 0, {}};

    const Field &address = fields.at(choice.emailField);
    QStringList headers{address.name};
    QList<Field> merge;
    QList<int> selected = choice.selectedFields;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (const int position : selected) {
        if (position == choice.emailField || position < 0 || position >= fields.size())
            continue;
        merge.append(fields.at(position));
        headers.append(fields.at(position).name);
    }

    const bool showTrimmed = reader.addressForm() == AddressForm::Trimmed;
    QList<QStringList> rows;
    SkippedRows skipped;
    bool tooMany = false;
    const mm::Result<void> read = reader.read(
        path, table, address, merge, [&](qint64 number, const QStringList &values) {
            QString checked = values.value(0);
            if (!contacts::IsValidEmail(checked)) {
                skipped.add(number, values.value(0),
                            checked.isEmpty() ? SkipReason::EmptyAddress : SkipReason::InvalidAddress);
                return;
            }
            if (tooMany)
                return;
            if (rows.size() == maxRows) {
                tooMany = true;
                return;
            }
            QStringList row;
            row.reserve(merge.size() + 1);
            row.append(showTrimmed ? checked : values.value(0));
            for (qsizetype k = 1; k <= merge.size(); ++k)
                row.append(values.value(k));
            rows.append(std::move(row));
        });
    if (!read)
        return {ImportStatus::Failed, read.error(), {}, 0, {}};
    if (tooMany) {
        return {ImportStatus::Failed, LangText(Text::TooManyAddresses, QString::number(maxRows)), {}, 0, {}};
    }
    const qint64 imported = rows.size();
    list.replace(std::move(headers), std::move(rows));
    return {ImportStatus::Imported, {}, std::move(skipped), imported, reader.notes()};
}

void SkippedRows::add(qint64 row, const QString &value, SkipReason reason)
{
    ++(reason == SkipReason::EmptyAddress ? emptyAddress : invalidAddress);
    if (listed.size() < maxListedSkips)
        listed.append({row, value, reason});
}

}   // namespace sources
