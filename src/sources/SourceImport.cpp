#include "SourceImport.h"

#include "MergeResultModel.h"
#include "contacts/IsValidEmail.h"
#include "language/Language.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {
namespace {

// Letters and digits only, in lower case: "E-Mail Address" reads as "emailaddress".
QString bareName(const QString &name)
{
    QString bare;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            bare.append(c.toLower());
    }
    return bare;
}

}   // namespace

QList<int> emailFieldCandidates(const QStringList &names)
{
    static const QStringList addressNames{u"email"_s,        u"mail"_s,     u"emailaddress"_s, u"mailaddress"_s,
                                          u"emailadresse"_s, u"courriel"_s, u"correo"_s,       u"eposta"_s};
    QList<int> candidates;
    for (int i = 0; i < names.size(); ++i) {
        if (addressNames.contains(bareName(names.at(i))))
            candidates.append(i);
    }
    return candidates;
}

ImportChoice carryOver(const FieldNames &chosen, const QStringList &names)
{
    ImportChoice choice;
    choice.emailField = chosen.email.isEmpty() ? -1 : int(names.indexOf(chosen.email));
    if (choice.emailField < 0) {
        const QList<int> candidates = emailFieldCandidates(names);
        if (candidates.size() == 1)
            choice.emailField = candidates.first();
    }
    for (const QString &name : chosen.merge) {
        const int position = int(names.indexOf(name));
        if (position >= 0 && !choice.selectedFields.contains(position))
            choice.selectedFields.append(position);
    }
    return choice;
}

QStringList importHeaders(const QList<Field> &fields, const ImportChoice &choice, QList<Field> *merge)
{
    QStringList headers{fields.at(choice.emailField).name};
    QList<int> selected = choice.selectedFields;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (const int position : selected) {
        if (position == choice.emailField || position < 0 || position >= fields.size())
            continue;
        if (merge)
            merge->append(fields.at(position));
        headers.append(fields.at(position).name);
    }
    return headers;
}

ImportOutcome streamImport(const RecordReader &reader, const QString &path, const QString &table,
                           const QList<Field> &fields, const ImportChoice &choice, const RowSink &sink)
{
    if (choice.emailField < 0 || choice.emailField >= fields.size())
        return {ImportStatus::NoEmailField, {}, {}, 0, {}};

    const Field &address = fields.at(choice.emailField);
    QList<Field> merge;
    importHeaders(fields, choice, &merge);
    const bool showTrimmed = reader.addressForm() == AddressForm::Trimmed;
    SkippedRows skipped;
    qint64 imported = 0;
    const mm::Result<void> read = reader.read(
        path, table, address, merge, [&](qint64 number, const QStringList &values) {
            QString checked = values.value(0);
            if (!contacts::IsValidEmail(checked)) {
                skipped.add(number, values.value(0),
                            checked.isEmpty() ? SkipReason::EmptyAddress : SkipReason::InvalidAddress);
                return;
            }
            QStringList row;
            row.reserve(merge.size() + 1);
            row.append(showTrimmed ? checked : values.value(0));
            for (qsizetype k = 1; k <= merge.size(); ++k)
                row.append(values.value(k));
            ++imported;
            sink(std::move(row));
        });
    if (!read)
        return {ImportStatus::Failed, read.error(), {}, 0, {}};
    return {ImportStatus::Imported, {}, std::move(skipped), imported, reader.notes()};
}

ImportOutcome runImport(const RecordReader &reader, const QString &path, const QString &table,
                        const QList<Field> &fields, const ImportChoice &choice, MergeResultModel &list)
{
    QList<QStringList> rows;
    ImportOutcome outcome = streamImport(reader, path, table, fields, choice, [&](QStringList row) {
        if (rows.size() <= maxRows)   // one more than fits tells that too many came
            rows.append(std::move(row));
    });
    if (outcome.status != ImportStatus::Imported)
        return outcome;
    if (rows.size() > maxRows)
        return {ImportStatus::Failed, LangText(Text::TooManyAddresses, QString::number(maxRows)), {}, 0, {}};
    list.replace(importHeaders(fields, choice), std::move(rows));
    return outcome;
}

void SkippedRows::add(qint64 row, const QString &value, SkipReason reason)
{
    ++(reason == SkipReason::EmptyAddress ? emptyAddress : invalidAddress);
    if (listed.size() < maxListedSkips)
        listed.append({row, value, reason});
}

}   // namespace sources
