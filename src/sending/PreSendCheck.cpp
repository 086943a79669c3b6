#include "PreSendCheck.h"

#include "language/Language.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

constexpr int namedAtMost = 3;   // addresses named per finding

const QRegularExpression placeholderPattern(u"#([\\p{L}\\p{N}_](?:[\\p{L}\\p{N}_.\\- ]*[\\p{L}\\p{N}_.\\-])?)#"_s);

QString placeholder(const QString &name)
{
    return u'#' + name + u'#';
}

QString addressKey(const QString &address)
{
    return address.trimmed().toCaseFolded();
}

QString rowAddress(const QStringList &row)
{
    return row.isEmpty() ? QString() : row.first();
}

}   // namespace

QStringList usedFields(const QString &text, const QStringList &headers)
{
    QStringList used;
    for (const QString &header : headers) {
        if (text.contains(placeholder(header)) && !used.contains(header))
            used.append(header);
    }
    return used;
}

QStringList unmatchedPlaceholders(const QString &text, const QStringList &headers)
{
    // The matched placeholders go first, so what is left is what merging leaves as written.
    QString rest = text;
    for (const QString &header : headers)
        rest.replace(placeholder(header), QString(QChar(1)));
    QStringList names;
    for (auto match = placeholderPattern.globalMatch(rest); match.hasNext();) {
        const QString name = match.next().captured(1);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

bool PreSendFindings::isEmpty() const
{
    return unmatched.isEmpty() && empty.isEmpty() && duplicateRows == 0 && packRecipients == 0;
}

QString PreSendFindings::text() const
{
    QStringList paragraphs{LangText(Text::PreSendIntro)};
    if (!unmatched.isEmpty()) {
        QStringList shown;
        for (const QString &name : unmatched)
            shown.append(placeholder(name));
        QStringList quoted;   // a name with spaces or commas stays one name
        for (const QString &column : columns)
            quoted.append(u'"' + column + u'"');
        paragraphs.append(
            merge ? LangText(Text::PreSendUnmatchedMerge, QStringList{shown.join(u", "_s), quoted.join(u", "_s)})
                  : LangText(Text::PreSendUnmatchedPlain, QStringList{shown.join(u", "_s)}));
    }
    for (const EmptyField &field : empty) {
        const QString more = field.rows > field.firstAddresses.size() ? u", …"_s : QString();
        paragraphs.append(LangText(Text::PreSendEmptyValues,
                                   QStringList{placeholder(field.field), QString::number(field.rows),
                                               QString::number(totalRows), field.firstAddresses.join(u", "_s) + more}));
    }
    if (duplicateRows > 0) {
        const QString more = duplicateAddresses.size() > namedAtMost ? u", …"_s : QString();
        paragraphs.append(LangText(
            Text::PreSendDuplicates,
            QStringList{QString::number(duplicateRows), duplicateAddresses.mid(0, namedAtMost).join(u", "_s) + more}));
    }
    if (packRecipients > 0) {
        const int fitting = recipientLimit - 1;   // the own address in To takes one place
        QString pack = LangText(Text::PreSendPackOverLimit,
                                QStringList{QString::number(packRecipients), QString::number(recipientLimit)});
        if (fitting > 0)
            pack += u' ' + LangText(Text::PreSendPackAdvice, QString::number(fitting));
        paragraphs.append(pack);
    }
    return paragraphs.join(u"\n\n"_s);
}

PreSendFindings checkBeforeSending(const PlannedRun &run)
{
    PreSendFindings findings;
    findings.merge = run.merge;
    findings.totalRows = int(run.list.rows.size());
    const QString text = run.subject + u'\n' + run.body;
    const QStringList headers = run.merge ? run.list.headers : QStringList();
    findings.unmatched = unmatchedPlaceholders(text, headers);
    findings.columns = run.list.headers;

    if (run.merge) {
        for (const QString &header : usedFields(text, headers)) {
            const qsizetype column = headers.indexOf(header);
            PreSendFindings::EmptyField field{header, 0, {}};
            for (const QStringList &row : run.list.rows) {
                if (column < row.size() && !row.at(column).trimmed().isEmpty())
                    continue;
                ++field.rows;
                if (field.firstAddresses.size() < namedAtMost)
                    field.firstAddresses.append(rowAddress(row));
            }
            if (field.rows > 0)
                findings.empty.append(field);
        }
    }

    QSet<QString> seen;
    QSet<QString> named;
    for (const QStringList &row : run.list.rows) {
        const QString key = addressKey(rowAddress(row));
        if (!seen.contains(key)) {
            seen.insert(key);
            continue;
        }
        ++findings.duplicateRows;
        if (!named.contains(key)) {
            named.insert(key);
            findings.duplicateAddresses.append(rowAddress(row).trimmed());
        }
    }

    if (!run.perRecipient && run.recipientsPerMessage > 0 && run.packSize > 0) {
        const int largest = int(std::min<qsizetype>(run.packSize, run.list.rows.size()))
            + 1;   // and the own address in To
        if (largest > run.recipientsPerMessage) {
            findings.packRecipients = largest;
            findings.recipientLimit = run.recipientsPerMessage;
        }
    }
    return findings;
}

SendList withoutDuplicates(const SendList &list)
{
    SendList once{list.headers, {}};
    QSet<QString> seen;
    for (const QStringList &row : list.rows) {
        const QString key = addressKey(rowAddress(row));
        if (seen.contains(key))
            continue;
        seen.insert(key);
        once.rows.append(row);
    }
    return once;
}

}   // namespace sending
