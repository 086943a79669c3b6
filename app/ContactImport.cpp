/*
 * Turns a contacts file into contacts in a folder. The file's suffix picks the path: CSV bytes are
 * decoded, split into rows and mapped to cards through the field names of the first row, and other
 * files go to the vCard importer. A CSV row that cannot be used becomes a problem text while the
 * rest goes on; an unreadable file, or a CSV file without rows or an e-mail field, is an error for
 * the whole import.
 */
#include "ContactImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>

using namespace Qt::StringLiterals;

namespace app {
namespace {

QString decodedText(const QByteArray &data)
{
    QByteArrayView bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // UTF-8 has to be tried first because it can fail: a lone byte E9 is invalid there and is then
    // read as "é" in Windows-1252. The other way round, UTF-8 text would mostly decode without an
    // error, but into wrong letters.
    if (!utf8.hasError())
        return text;
    QStringDecoder windows1252("windows-1252");
    return windows1252.decode(bytes);
}

// The rows of the text split at `separator`; quotes as RFC 4180 has them.
QList<QStringList> rowsOf(const QString &text, QChar separator)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool rowHasContent = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote stands for one quote, and its second half is skipped: "a ""b"""
            // becomes a "b".
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            rowHasContent = true;
        } else if (c == separator) {
            row.append(field);
            field.clear();
            // Marks the row as real even when its fields are empty, so ",," gives three empty
            // fields and is not dropped as a blank line.
            rowHasContent = true;
        } else if (c == u'\n' || c == u'\r') {
            // CR LF counts as one line end; a lone CR or LF ends a row too.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (rowHasContent || !field.isEmpty()) {
                row.append(field);
                rows.append(row);
            }
            row.clear();
            field.clear();
            rowHasContent = false;
        } else {
            field += c;
        }
    }
    // The last row may lack a line end and would be lost without this.
    if (rowHasContent || !field.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

QChar separatorOf(const QString &text)
{
    const QString firstLine = text.section(u'\n', 0, 0);
    QChar best = u',';
    qsizetype most = 0;
    for (const QChar candidate : {u',', u';', u'\t'}) {
        // Strictly more, so a tie goes to the earlier candidate and a line without separators
        // keeps the comma. "Name;E-Mail;Company" has two semicolons and no comma, so the semicolon
        // wins.
        if (const qsizetype count = firstLine.count(candidate); count > most) {
            most = count;
            best = candidate;
        }
    }
    return best;
}

// A field name without case, spaces, dashes and the like: "E-mail Address" is "emailaddress".
QString key(const QString &name)
{
    QString result;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            result += c.toLower();
    }
    return result;
}

// The values index the name lists in fieldOf and the column table in readCsvContacts, so their
// order must match the lists; FieldCount stays last as the size.
enum Field { Email, Given, Family, Full, Company, Title, FieldCount };

int fieldOf(const QString &name)
{
    static const std::array<QStringList, FieldCount> names{{
        {u"email"_s, u"mail"_s, u"emailaddress"_s, u"email1"_s, u"email1address"_s, u"email1value"_s, u"primaryemail"_s,
         u"emailadresse"_s},
        {u"firstname"_s, u"givenname"_s, u"first"_s, u"vorname"_s},
        {u"lastname"_s, u"familyname"_s, u"surname"_s, u"last"_s, u"nachname"_s},
        {u"name"_s, u"fullname"_s, u"displayname"_s},
        {u"company"_s, u"organization"_s, u"organisation"_s, u"org"_s, u"firma"_s},
        {u"title"_s, u"jobtitle"_s},
    }};
    const QString k = key(name);
    for (int field = 0; field < FieldCount; ++field) {
        // The whole key must match: "E-mail 1 - Value" becomes "email1value" and is found, while a
        // longer name that merely contains "email" is not.
        if (names[size_t(field)].contains(k))
            return field;
    }
    return -1;
}

}   // namespace

mm::Result<CsvContacts> readCsvContacts(const QByteArray &data, const QString &source)
{
    const QString text = decodedText(data);
    const QList<QStringList> rows = rowsOf(text, separatorOf(text));
    if (rows.isEmpty())
        return mm::ResultError{u"%1 is empty: its first line should name the fields (for example E-Mail, First "
                               "Name, Last Name)."_s.arg(source)};
    // For each field, the index of its column in the file, or -1 when the header lacks it.
    std::array<qsizetype, FieldCount> column;
    column.fill(-1);
    const QStringList &header = rows.front();
    for (qsizetype i = 0; i < header.size(); ++i) {
        const int field = fieldOf(header[i]);
        // The first matching column wins: with both "E-Mail" and "Mail" in the header, the later
        // one is ignored.
        if (field >= 0 && column[size_t(field)] < 0)
            column[size_t(field)] = i;
    }
    if (column[Email] < 0) {
        return mm::ResultError{u"%1 has no e-mail field. Its first line should name one E-Mail (or Email, Mail, "
                               "E-mail Address); its fields are: %2."_s.arg(source, header.join(u", "_s))};
    }
    CsvContacts result;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        const auto value = [&row, &column](Field field) {
            // A row shorter than the header gives empty strings for its absent fields.
            return column[size_t(field)] < 0 ? QString() : row.value(column[size_t(field)]).trimmed();
        };
        host::local::VCard card;
        card.email = value(Email);
        card.givenName = value(Given);
        card.familyName = value(Family);
        card.formattedName = value(Full);
        card.organization = value(Company);
        card.title = value(Title);
        if (!card.email.contains(u'@')) {
            // The header is row 1, so the first data row is reported as row 2; blank lines are not
            // counted.
            result.problems.append(u"%1, row %2: no e-mail address (\"%3\")"_s.arg(source).arg(r + 1).arg(card.email));
            continue;
        }
        result.contacts.append(card);
    }
    return result;
}

mm::Result<host::local::ImportResult> importContactsFile(const QString &path, const QString &folderPath)
{
    const QString source = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mm::ResultError{u"%1 cannot be read: %2"_s.arg(source, file.errorString())};
    const QByteArray data = file.readAll();
    if (QFileInfo(path).suffix().compare(u"csv"_s, Qt::CaseInsensitive) != 0)
        return host::local::importVCards(folderPath, data, source);
    const auto read = readCsvContacts(data, source);
    if (!read)
        return mm::ResultError{read.error()};
    host::local::ImportResult result;
    result.problems = read->problems;
    for (const host::local::VCard &card : read->contacts) {
        if (const auto added = host::local::addContact(folderPath, card); !added) {
            result.problems.append(added.error());
            // Contacts written before the failure stay in the folder and in the count, and the
            // failure is reported among the problems.
            break;   // the folder cannot be written: the next would fail the same way
        }
        ++result.added;
    }
    return result;
}

}   // namespace app
