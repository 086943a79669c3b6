/*
 * Writes the suppression list as CSV and reads such a file, or a plain list of addresses, back
 * into entries. Writing pulls pages from a callback and sends each to the device before asking for
 * the next. Reading first splits the whole text into records, then finds the columns from the
 * first one, then turns each remaining record into an entry or a problem. Both directions take the
 * column names from suppressionCsvColumns, so its order is part of the format.
 */
#include "SuppressionCsv.h"

#include "RunTexts.h"
#include "contacts/IsValidEmail.h"

using namespace Qt::StringLiterals;

namespace runs {
namespace {

// Only a comma, quote or line break calls for quoting, and inner quotes are doubled: a "b", c
// becomes "a ""b"", c".
QString csvField(const QString &value)
{
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

// The records of a CSV text: fields split at commas (or semicolons, when the first line has
// them and no comma), quotes as RFC 4180 has them; each record with the line it starts on.
QList<std::pair<int, QStringList>> records(const QString &text)
{
    const QString firstLine = text.section(u'\n', 0, 0);
    const QChar separator = !firstLine.contains(u',') && firstLine.contains(u';') ? u';' : u',';
    QList<std::pair<int, QStringList>> all;
    QStringList fields;
    QString field;
    bool quoted = false;
    int line = 1;
    int startLine = 1;
    // Closes the field and the record at once. A blank line is dropped, but a lone separator makes
    // two empty fields and is kept. startLine moves on either way, so later line numbers stay
    // right.
    const auto endRecord = [&] {
        fields.append(field);
        field.clear();
        if (fields.size() > 1 || !fields.first().trimmed().isEmpty())
            all.append({startLine, fields});
        fields.clear();
        startLine = line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                line += c == u'\n' ? 1 : 0;
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == separator) {
            fields.append(field);
            field.clear();
        } else if (c == u'\n') {
            // The count goes up first because endRecord takes it as the start of the next record.
            ++line;
            endRecord();
        } else if (c != u'\r') {
            field += c;
        }
    }
    // Catches a last record without a line break at its end; after a final break both are empty
    // and nothing is added.
    if (!field.isEmpty() || !fields.isEmpty())
        endRecord();
    return all;
}

// The first matching column in file order wins, whatever the order of names; -1 means none.
qsizetype columnNamed(const QStringList &header, const QStringList &names)
{
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (names.contains(header.at(i).trimmed(), Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

}   // namespace

bool writeSuppressionCsv(QIODevice &device, const std::function<QList<host::Suppression>()> &next)
{
    if (device.write((suppressionCsvColumns.join(u',') + u"\r\n"_s).toUtf8()) < 0)
        return false;
    // An empty page ends the loop, so an empty list leaves just the header line. The values must
    // keep the order of suppressionCsvColumns; reason and time go unquoted because their fixed
    // forms hold no comma or quote.
    for (QList<host::Suppression> page = next(); !page.isEmpty(); page = next()) {
        QString text;
        for (const host::Suppression &entry : page) {
            text += QStringList{csvField(entry.address), suppressionName(entry.reason),
                                entry.time.toUTC().toString(Qt::ISODate), csvField(entry.runId), csvField(entry.words)}
                        .join(u',')
                + u"\r\n"_s;
        }
        if (device.write(text.toUtf8()) < 0)
            return false;
    }
    return true;
}

SuppressionImport readSuppressionCsv(const QByteArray &data, host::SuppressionReason reason)
{
    QString text = QString::fromUtf8(data);
    // A byte order mark left in place would become part of the first field and spoil its match
    // with a column name or its address.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<std::pair<int, QStringList>> all = records(text);
    SuppressionImport import;
    if (all.isEmpty())
        return import;
    // A first line without an address names the columns.
    qsizetype addressColumn = 0;
    qsizetype reasonColumn = -1, addedColumn = -1, runColumn = -1, wordsColumn = -1;
    const QStringList &first = all.first().second;
    const bool header = std::none_of(first.cbegin(), first.cend(),
                                     [](const QString &field) { return field.contains(u'@'); });
    if (header) {
        addressColumn = std::max<qsizetype>(
            0,
            columnNamed(first,
                        {u"Address"_s, u"E-mail"_s, u"Email"_s, u"Mail"_s, u"E-mail address"_s, u"Email address"_s}));
        reasonColumn = columnNamed(first, {suppressionCsvColumns.at(1)});
        addedColumn = columnNamed(first, {suppressionCsvColumns.at(2)});
        runColumn = columnNamed(first, {suppressionCsvColumns.at(3)});
        wordsColumn = columnNamed(first, {suppressionCsvColumns.at(4)});
        // This must stay after the last lookup, since first refers into the record removed here.
        all.removeFirst();
    }
    for (const auto &[line, fields] : std::as_const(all)) {
        // The file's own text is kept apart from address, so a problem quotes what was written
        // whatever the check does to its argument.
        const QString written = fields.value(addressColumn).trimmed();
        QString address = written;
        if (!contacts::IsValidEmail(address)) {
            import.problems.append(u"line %1: \"%2\" is no e-mail address"_s.arg(line).arg(written));
            continue;
        }
        host::Suppression entry{address, reason, {}, {}, {}};
        // For a missing column, value(-1) gives an empty string, as it does for a short record. An
        // unknown reason name leaves the caller's reason in place.
        if (const auto named = suppressionOfName(fields.value(reasonColumn)); reasonColumn >= 0 && named)
            entry.reason = *named;
        if (addedColumn >= 0)
            entry.time = QDateTime::fromString(fields.value(addedColumn).trimmed(), Qt::ISODate);
        entry.runId = fields.value(runColumn).trimmed();
        entry.words = fields.value(wordsColumn).trimmed();
        import.entries.append(entry);
    }
    return import;
}

}   // namespace runs
