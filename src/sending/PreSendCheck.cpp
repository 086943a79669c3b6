#include "PreSendCheck.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sending {
namespace {

constexpr int namedAtMost = 3;   // addresses named per finding

// The texts of the box, in one place.
const QString introText = u"Before these copies leave, please look at the following:"_s;
const QString unmatchedMergeText =
    u"These placeholders match no column of the send list and would go out as written: %1. The list's columns "
    "are: %2. Write the placeholders as the columns are named (letter case counts), or choose the fields that "
    "hold them."_s;
const QString unmatchedPlainText =
    u"This way of sending fills in no placeholders, so these would go out as written: %1. To fill them in, "
    "send by merging."_s;
const QString emptyText = u"Rows with no value for %1: %2 of %3 (%4). Their copies get nothing in its place."_s;
const QString duplicateText =
    u"Rows that repeat an address already in the list: %1 (%2). Those addresses would get the message more "
    "than once."_s;
const QString packText =
    u"Each BCC copy carries up to %1 recipients (your address and the pack), more than the %2 per message "
    "your account allows; the host then hands each copy over in several parts."_s;
const QString packAdviceText = u" A pack size of %1 or less keeps within the limit."_s;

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
    QStringList paragraphs{introText};
    if (!unmatched.isEmpty()) {
        QStringList shown;
        for (const QString &name : unmatched)
            shown.append(placeholder(name));
        paragraphs.append(merge ? unmatchedMergeText.arg(shown.join(u", "_s), columns.join(u", "_s))
                                : unmatchedPlainText.arg(shown.join(u", "_s)));
    }
    for (const EmptyField &field : empty) {
        const QString more = field.rows > field.firstAddresses.size() ? u", …"_s : QString();
        paragraphs.append(emptyText.arg(placeholder(field.field))
                              .arg(field.rows)
                              .arg(totalRows)
                              .arg(field.firstAddresses.join(u", "_s) + more));
    }
    if (duplicateRows > 0) {
        const QString more = duplicateAddresses.size() > namedAtMost ? u", …"_s : QString();
        paragraphs.append(
            duplicateText.arg(duplicateRows).arg(duplicateAddresses.mid(0, namedAtMost).join(u", "_s) + more));
    }
    if (packRecipients > 0) {
        const int fitting = recipientLimit - 1;   // the own address in To takes one place
        paragraphs.append(packText.arg(packRecipients).arg(recipientLimit)
                          + (fitting > 0 ? packAdviceText.arg(fitting) : QString()));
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
