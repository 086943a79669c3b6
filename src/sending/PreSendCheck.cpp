#include "PreSendCheck.h"

#include "RowCopy.h"
#include "SendRequest.h"
#include "UnsubscribeOffer.h"
#include "contacts/IsValidEmail.h"
#include "language/Language.h"
#include "runs/RunTexts.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

constexpr int namedAtMost = 3;         // addresses named per finding
constexpr int filesNamedAtMost = 10;   // unreadable files named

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
    // The first column holds the address; a row with no columns yields a null string instead of
    // reading past its end.
    return row.isEmpty() ? QString() : row.first();
}

QString megabytes(qint64 bytes)
{
    // Takes 1024 * 1024 bytes as one MB: 13107200 bytes become "12.5 MB".
    return u"%1 MB"_s.arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

// A file's size inside a message: base64 in lines of 76 characters and CR LF, and the headers
// of its part.
qint64 attachedSize(qint64 fileSize)
{
    constexpr qint64 partHeaders = 300;
    const qint64 encoded = (fileSize + 2) / 3 * 4;
    return encoded + (encoded + 75) / 76 * 2 + partHeaders;
}

}   // namespace

QStringList usedFields(const QString &text, const QStringList &headers)
{
    // Parsing with Template, as RowCopy does, makes the check read placeholders by the rules the
    // merge follows.
    return Template(text, headers, Template::Kind::Text).used();
}

QStringList unmatchedPlaceholders(const QString &text, const QStringList &headers)
{
    return Template(text, headers, Template::Kind::Text).unmatched();
}

bool PreSendFindings::isEmpty() const
{
    return unmatched.isEmpty() && empty.isEmpty() && duplicateRows == 0 && packRecipients == 0 && !blocked()
        && missingFileRows == 0 && invalidCcRows == 0 && ccOverLimitRows == 0 && remotePictures.isEmpty()
        && missingPictures.isEmpty() && assumedCharset.isEmpty() && oversizeCopies == 0 && suppressed.isEmpty()
        && !noUnsubscribeLink;
}

QString PreSendFindings::suppressedText() const
{
    constexpr int shownAtMost = 100;   // a box, not a list window: the host's suppression list has them all
    QStringList lines;
    for (const host::Suppression &entry : suppressed.mid(0, shownAtMost)) {
        lines.append(u"%1 (%2, %3)"_s.arg(entry.address, runs::suppressionText(entry.reason),
                                          entry.time.toLocalTime().toString(u"yyyy-MM-dd"_s)));
    }
    // With 103 entries the box shows 100 lines and "… (+3)".
    if (suppressed.size() > shownAtMost)
        lines.append(u"… (+%1)"_s.arg(suppressed.size() - shownAtMost));
    return lines.join(u'\n');
}

QString PreSendFindings::text() const
{
    QStringList paragraphs{LangText(blocked() ? Text::PreSendTemplateIntro : Text::PreSendIntro)};
    const QList<std::pair<Text, QStringList>> mistakes{{Text::PreSendTemplateSubject, subjectErrors},
                                                       {Text::PreSendTemplateBody, bodyErrors},
                                                       {Text::PreSendTemplatePattern, patternErrors}};
    for (const auto &[title, errors] : mistakes) {
        if (!errors.isEmpty())
            paragraphs.append(LangText(title) + u"\n"_s + errors.join(u'\n'));
    }
    if (missingFileRows > 0) {
        const QString more = missingFileRows > missingFiles.size() ? u"\n…"_s : QString();
        paragraphs.append(LangText(Text::PreSendMissingFiles,
                                   QStringList{QString::number(missingFileRows), QString::number(totalRows)})
                          + u"\n"_s + missingFiles.join(u'\n') + more);
    }
    if (invalidCcRows > 0) {
        const QString more = invalidCcRows > invalidCc.size() ? u", …"_s : QString();
        paragraphs.append(LangText(Text::PreSendInvalidCc,
                                   QStringList{QString::number(invalidCcRows), invalidCc.join(u", "_s) + more}));
    }
    if (ccOverLimitRows > 0) {
        const QString more = ccOverLimitRows > ccOverLimit.size() ? u", …"_s : QString();
        paragraphs.append(LangText(Text::PreSendCcOverLimit,
                                   QStringList{QString::number(ccOverLimitRows), QString::number(recipientLimit),
                                               ccOverLimit.join(u", "_s) + more}));
    }
    if (!remotePictures.isEmpty()) {
        paragraphs.append(LangText(Text::PreSendRemotePictures,
                                   QStringList{QString::number(remotePictures.size()), remotePictures.join(u", "_s)}));
    }
    if (!missingPictures.isEmpty())
        paragraphs.append(LangText(Text::PreSendMissingPictures, QStringList{missingPictures.join(u", "_s)}));
    if (!assumedCharset.isEmpty())
        paragraphs.append(LangText(Text::PreSendAssumedCharset, assumedCharset));
    if (oversizeCopies > 0) {
        const QString more = oversizeCopies > oversize.size() ? u", …"_s : QString();
        paragraphs.append(LangText(Text::PreSendTooLarge,
                                   QStringList{QString::number(oversizeCopies), QString::number(copies),
                                               megabytes(sizeLimit), oversize.join(u", "_s) + more}));
    }
    if (!suppressed.isEmpty()) {
        QStringList named;
        for (const host::Suppression &entry : suppressed.mid(0, namedAtMost))
            named.append(entry.address);
        const QString more = suppressed.size() > namedAtMost ? u", …"_s : QString();
        paragraphs.append(LangText(Text::PreSendSuppressed,
                                   QStringList{QString::number(suppressed.size()), named.join(u", "_s) + more}));
    }
    if (noUnsubscribeLink)
        paragraphs.append(LangText(Text::PreSendNoUnsubscribeLink, placeholder(unsubscribePlaceholder)));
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

namespace {

// Names every copy of an unmerged run as too large (the first ten): rows by their address, BCC
// packs by their number, recipients and first address.
void nameEveryCopy(const PlannedRun &run, const QString &size, PreSendFindings &findings)
{
    const qsizetype rows = run.list.rows.size();
    const qsizetype packSize = run.perRecipient ? 1 : std::max<qsizetype>(run.packSize, 1);
    findings.oversizeCopies = findings.copies;
    for (qsizetype first = 0; first < rows && findings.oversize.size() < filesNamedAtMost; first += packSize) {
        const QString address = rowAddress(run.list.rows.at(first));
        if (run.perRecipient) {
            findings.oversize.append(u"%1 (%2)"_s.arg(address, size));
        } else {
            findings.oversize.append(
                LangText(Text::PreSendBccCopy,
                         QStringList{QString::number(first / packSize + 1),
                                     QString::number(std::min(packSize, rows - first)), address, size}));
        }
    }
}

// What the run's copies find: the templates' mistakes, each row's files and Cc addresses, the
// pictures of the body.
void checkCopies(const PlannedRun &run, const RowCopy &copies, PreSendFindings &findings, const CheckProgress &progress)
{
    const auto described = [](const Template &parsed) {
        QStringList lines;
        for (const TemplateError &error : parsed.errors())
            lines.append(describe(error));
        return lines;
    };
    findings.remotePictures = copies.remotePictures();
    for (const QString &path : copies.missingPictures())
        findings.missingPictures.append(QDir::toNativeSeparators(path));
    findings.sizeLimit = run.sizeLimit;
    if (!run.merge) {
        // Every copy is the message as written, a BCC pack's too (its addresses are in no header
        // the server gets): too large for one, too large for all.
        if (run.sizeLimit > 0 && copies.commonSize() > run.sizeLimit)
            nameEveryCopy(run, megabytes(copies.commonSize()), findings);
        return;
    }
    findings.subjectErrors = described(copies.subjectTemplate());
    findings.bodyErrors = described(copies.bodyTemplate());
    if (const Template *pattern = copies.attachPattern())
        findings.patternErrors = described(*pattern);
    if (findings.blocked())
        return;

    findings.recipientLimit = run.recipientsPerMessage;
    struct Opened {
        QString why;   // empty: it can be read
        qint64 size = 0;
    };
    QHash<QString, Opened> opened;   // each file opened once
    const int total = int(run.list.rows.size());
    for (int row = 1; row <= total; ++row) {
        if (progress && !progress(row - 1, total)) {
            findings.stopped = true;
            return;
        }
        const QString address = rowAddress(run.list.rows.at(row - 1));
        QStringList missing;
        qint64 size = findings.sizeLimit > 0 ? copies.commonSize() : 0;
        for (const QString &path : copies.files(run.list, row)) {
            if (!opened.contains(path)) {
                QFile file(path);
                opened.insert(path,
                              file.open(QIODevice::ReadOnly) ? Opened{{}, file.size()} : Opened{file.errorString(), 0});
            }
            const Opened &file = opened[path];
            if (!file.why.isEmpty())
                missing.append(u"%1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.why));
            size += attachedSize(file.size);
        }
        if (findings.sizeLimit > 0 && size > findings.sizeLimit) {
            ++findings.oversizeCopies;
            if (findings.oversize.size() < filesNamedAtMost)
                findings.oversize.append(u"%1 (%2)"_s.arg(address, megabytes(size)));
        }
        if (!missing.isEmpty()) {
            ++findings.missingFileRows;
            for (const QString &file : missing) {
                if (findings.missingFiles.size() < filesNamedAtMost)
                    findings.missingFiles.append(address + u": "_s + file);
            }
        }
        int valid = 0;
        bool invalid = false;
        for (QString cc : copies.cc(run.list, row)) {
            const QString written = cc;
            if (contacts::IsValidEmail(cc)) {
                ++valid;
                continue;
            }
            if (findings.invalidCc.size() < namedAtMost)
                findings.invalidCc.append(address + u": "_s + written);
            invalid = true;
        }
        findings.invalidCcRows += invalid ? 1 : 0;
        if (run.recipientsPerMessage > 0 && 1 + valid > run.recipientsPerMessage) {
            ++findings.ccOverLimitRows;
            if (findings.ccOverLimit.size() < namedAtMost)
                findings.ccOverLimit.append(address);
        }
    }
}

}   // namespace

PreSendFindings checkBeforeSending(const PlannedRun &run, const RowCopy *copies, const CheckProgress &progress)
{
    PreSendFindings findings;
    findings.merge = run.merge;
    findings.totalRows = int(run.list.rows.size());
    findings.copies = run.perRecipient || run.packSize <= 0
        ? findings.totalRows
        : int((run.list.rows.size() + run.packSize - 1) / run.packSize);
    const QString text = run.subject + u'\n' + run.body;
    const QStringList headers = run.merge ? run.list.headers : QStringList();
    findings.unmatched = unmatchedPlaceholders(text, headers);
    findings.unmatched.removeAll(unsubscribePlaceholder);   // the engine fills it, or leaves it out
    findings.columns = run.list.headers;
    findings.assumedCharset = run.assumedCharset;
    findings.suppressed = run.suppressed;
    findings.noUnsubscribeLink = lacksUnsubscribeLink(run.body, run.list.headers, run.perRecipient, run.unsubscribe.on);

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
    if (copies)
        checkCopies(run, *copies, findings, progress);
    return findings;
}

SendList withoutDuplicates(const SendList &list)
{
    SendList once{list.headers, {}};
    QSet<QString> seen;
    for (const QStringList &row : list.rows) {
        const QString key = addressKey(rowAddress(row));
        // The first row of a key stays, with its values and its place in the order: ann, bob, Ann,
        // ANN become ann and bob.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        once.rows.append(row);
    }
    return once;
}

}   // namespace sending
