/*
 * Turns a recipient source into a stream of rows for the send list. An opener for each kind of
 * source gives an OpenSource: the fields, a reader of the records and the words that messages
 * need. Address files and contact folders are wrapped in a ProducedReader, so they pass through
 * the same import as CSV files, workbooks and databases. RecipientReader::open picks the opener
 * and settles the fields by position; read then runs the import over what open kept and words the
 * rows left out. A reader must come from open, which fills m_opened. Failures travel as
 * ResultError values up to the caller.
 */
#include "Recipients.h"

#include "MessageHints.h"
#include "contacts/AddressImport.h"
#include "contacts/TextFileReader.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/local/ContactFolder.h"
#include "host/local/LocalSafeContactItem.h"
#include "host/local/LocalStore.h"
#include "language/Language.h"
#include "sources/ChildReader.h"
#include "sources/CsvSource.h"
#include "sources/SourceImport.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace cli {
namespace {

// Records made one at a time by `produce` (the lines of an address file, the contacts of a
// folder), read the way the import reads a file.
class ProducedReader final : public sources::RecordReader
{
public:
    using Record = std::function<void(qint64 row, const QStringList &values)>;
    using Producer = std::function<mm::Result<void>(const Record &record)>;
    // Takes over the producer, which must own or share what it needs: it is called in read, long
    // after the opener that made it has returned. Both producers here begin again at the first
    // record on each call.
    explicit ProducedReader(Producer produce) : m_produce(std::move(produce)) {}

    sources::AddressForm addressForm() const override { return sources::AddressForm::Trimmed; }
    // The file and table parameters have no names because the producer already carries its source.
    // Fields are picked by column: with values {mail, first, last}, address column 0 and merge
    // columns 2 and 1, the sink gets {mail, last, first}.
    mm::Result<void> read(const QString &, const QString &, const sources::Field &address,
                          const QList<sources::Field> &merge, const sources::RecordSink &record) const override
    {
        // One list serves all records and is cleared for the next one, so a sink that wants to
        // keep a row has to take its own copy.
        QStringList chosen;
        return m_produce([&](qint64 row, const QStringList &values) {
            chosen.clear();
            // QStringList::value gives an empty string for a column past the end, so a record with
            // too few values yields empty fields instead of an access out of range.
            chosen.append(values.value(address.column));
            for (const sources::Field &field : merge)
                chosen.append(values.value(field.column));
            record(row, chosen);
        });
    }

private:
    Producer m_produce;
};

// A source opened for the import: its fields and a reader of its records.
struct OpenSource {
    QList<sources::Field> fields;
    // Owned here and moved along with the struct, which therefore cannot be copied.
    std::unique_ptr<sources::RecordReader> reader;
    // Filled by openTable alone; the other openers leave it empty, as their sources have no tables
    // to choose from.
    QString table;
    QString name;          // how messages name it
    QString fieldsPlace;   // where the field names are read: "row 1", "the first line"
    // Starts with a space when set, so that messages can put it straight after their last
    // sentence; only openCsv sets it.
    QString hint;          // what may be wrong when no field fits
};

// Each field's column is its place in `names`, so a producer has to give its values in exactly the
// order of the names passed here.
QList<sources::Field> fieldsNamed(const QStringList &names)
{
    QList<sources::Field> fields;
    for (int i = 0; i < names.size(); ++i)
        fields.append({names.at(i), i});
    return fields;
}

// Each name is quoted and cut to 40 characters by itself, so one overlong header cannot crowd the
// others out of the message.
QString listed(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(u'"' + shortened(name, 40) + u'"');
    return quoted.join(u", "_s);
}

// The panel reads the header line for the field names, while a separate CsvReader reads the
// records later. Both get the separator as the user typed it, so that names and records are cut
// alike.
mm::Result<OpenSource> openCsv(const RecipientSource &source)
{
    sources::CsvPanel panel;
    if (auto read = panel.browse(source.path); !read)
        return mm::ResultError{read.error()};
    // Must come before fields() is asked below, so that the names are cut at the user's separator.
    panel.setSeparatorText(source.separator);
    QString hint;
    // Only prepares advice and fails nothing. With "Name;Mail;City" and the separator ",", the
    // line is one field; ";" gives three, so the hint says so. It is shown only if the choice of
    // fields fails or no address turns out valid.
    const QString separator = likelySeparator(panel.headerLine(), sources::resolveSeparator(source.separator));
    if (!separator.isEmpty()) {
        hint = u" The first line is cut into %1 fields at \"%2\": try --separator \"%2\"."_s
                   .arg(sources::splitFields(panel.headerLine(), sources::resolveSeparator(separator)).size())
                   .arg(separator);
    }
    return OpenSource{panel.fields(),      std::make_unique<sources::CsvReader>(source.separator),
                      QString(),           QDir::toNativeSeparators(source.path),
                      u"its first line"_s, hint};
}

mm::Result<OpenSource> openAddresses(const RecipientSource &source)
{
    if (!QFileInfo(source.path).isReadable())   // said now, before the run is made
        return mm::ResultError{u"%1 cannot be read."_s.arg(QDir::toNativeSeparators(source.path))};
    // A copy for the lambda, which outlives the reference to `source`.
    const QString path = source.path;
    auto produce = [path](const ProducedReader::Record &record) -> mm::Result<void> {
        QStringList values;
        // The number readLines gives with the line is passed on as the row, not a count of the
        // records made, so that messages can point to the line in the file.
        return contacts::readLines(path, [&](const QString &line, qint64 number) {
            if (!line.trimmed().isEmpty()) {   // blank lines leave no trace, as in the dialog
                const contacts::NamedAddress named = contacts::splitNamedAddress(line);
                // Address first, then name: the same order as the two columns named in the return
                // below.
                values = {named.address, named.name};
                record(number, values);
            }
            return true;
        });
    };
    // A line "Name <address>" fills #Name#, as the dialog's import fills its Name column.
    return OpenSource{fieldsNamed({LangText(Text::ColumnEmail), LangText(Text::ColumnName)}),
                      std::make_unique<ProducedReader>(std::move(produce)),
                      QString(),
                      QDir::toNativeSeparators(source.path),
                      QString(),
                      QString()};
}

// The contact folder at `path` below the store's Contacts, found by the names of its folders.
mm::Result<std::shared_ptr<host::Folder>> contactFolder(const QString &storeRoot, const QString &path)
{
    // The walk starts at Contacts itself and goes one level down per name, so an empty path gives
    // the Contacts folder.
    std::shared_ptr<host::Folder> folder = std::make_shared<host::local::ContactFolder>(
        host::local::LocalStore::contactsPathOf(storeRoot));
    // Empty parts are skipped: "/Customers//Europe/" leads to the same folder as
    // "Customers/Europe".
    for (const QString &name : path.split(u'/', Qt::SkipEmptyParts)) {
        host::FolderCollection &below = folder->Folders();
        std::shared_ptr<host::Folder> found;
        QStringList names;
        // The collection counts from 1. The loop stops at the first match, so `names` is complete
        // exactly when nothing matched, which is the one case that prints it. Names must match in
        // case too.
        for (int i = 1; i <= below.Count() && !found; ++i) {
            auto each = below.Item(i);
            names.append(each->Name());
            if (each->Name() == name)
                found = each;
        }
        if (!found) {
            return mm::ResultError{
                u"The store has no contact folder \"%1\" in \"%2\"; the folders there are: %3."_s.arg(
                    name, folder->Name(), names.isEmpty() ? u"none"_s : listed(names))};
        }
        folder = found;
    }
    return folder;
}

// The folder is looked up at once, so a wrong path is told when the source is opened; its contacts
// are read only when the producer runs.
mm::Result<OpenSource> openContacts(const RecipientSource &source)
{
    auto folder = contactFolder(source.storeRoot, source.path);
    if (!folder)
        return mm::ResultError{folder.error()};
    // Captures the shared pointer, which keeps the folder alive until the import runs, and a copy
    // of the path for the error text.
    auto produce = [folder = folder.value(),
                    name = source.path](const ProducedReader::Record &record) -> mm::Result<void> {
        // The host objects report failure by throwing mm::Error, while a producer reports it by
        // its return value; the catch below turns one into the other.
        try {
            host::ItemCollection &items = folder->Items();
            host::local::LocalSafeContactItem safe;
            for (int i = 1; i <= items.Count(); ++i) {
                auto item = items.Item(i);
                // Items of other types are passed over but still counted: with contacts at places
                // 1 and 3 and something else at 2, the rows are 1 and 3.
                if (item->TypeName() != u"ContactItem"_s)
                    continue;
                safe.setItem(item);
                // These six values must stay in the order of `names` below, since fieldsNamed ties
                // a value to its column by position alone.
                record(i,
                       {safe.Email1Address(), safe.FirstName(), safe.LastName(), safe.CompanyName(), safe.Title(),
                        safe.FullName()});
            }
        } catch (const mm::Error &error) {
            return mm::ResultError{u"The contact folder \"%1\" cannot be read: %2"_s.arg(name, error.description())};
        }
        return {};
    };
    // The columns of the dialog's contact lists.
    const QStringList names{LangText(Text::ColumnEmail),   LangText(Text::ColumnName),  LangText(Text::ColumnSurname),
                            LangText(Text::ColumnCompany), LangText(Text::ColumnTitle), LangText(Text::ColumnFullName)};
    return OpenSource{fieldsNamed(names), std::make_unique<ProducedReader>(std::move(produce)),
                      QString(),          u"contact folder \"%1\""_s.arg(source.path),
                      QString(),          QString()};
}

// Lists the tables first, then settles which one is meant, and only then asks for its fields, so
// that a wrong or absent --table is answered with the names there are.
mm::Result<OpenSource> openTable(const RecipientSource &source)
{
    // The suffix alone decides, in lower case: "List.MDB" goes to the database reader, and
    // anything but mdb or accdb to the workbook reader.
    const QString suffix = QFileInfo(source.path).suffix().toLower();
    const bool database = suffix == u"mdb"_s || suffix == u"accdb"_s;
    std::unique_ptr<sources::TableReader> reader = database ? sources::makeDatabaseReader()
                                                            : sources::makeWorkbookReader();
    const QString kind = database ? u"table"_s : u"sheet"_s;
    const auto tables = reader->tables(source.path);
    if (!tables)
        return mm::ResultError{tables.error()};
    QString table = source.table;
    // The table may be left out only when there is exactly one; with three sheets the user has to
    // choose, as taking the first could mail the wrong list.
    if (table.isEmpty()) {
        if (tables.value().size() != 1) {
            return mm::ResultError{
                u"%1 holds %2 %3s; name one with --table: %4."_s.arg(QDir::toNativeSeparators(source.path))
                    .arg(tables.value().size())
                    .arg(kind, listed(tables.value()))};
        }
        table = tables.value().first();
    } else if (!tables.value().contains(table)) {
        return mm::ResultError{u"%1 has no %2 \"%3\"; its %2s are: %4."_s.arg(QDir::toNativeSeparators(source.path),
                                                                              kind, table, listed(tables.value()))};
    }
    auto fields = reader->fields(source.path, table);
    if (!fields)
        return mm::ResultError{fields.error()};
    // The reader is moved out here, after its last use for tables and fields; `table` is the
    // settled name, not the perhaps empty one from the options.
    return OpenSource{std::move(fields).value(),
                      std::move(reader),
                      table,
                      u"%1, %2 \"%3\""_s.arg(QDir::toNativeSeparators(source.path), kind, table),
                      database ? u"the table's columns"_s : u"row 1"_s,
                      QString()};
}

// Turns names into positions in `source.fields`, the form the import works with. Names must match
// exactly, including case; where a header repeats a name, indexOf takes the first one.
mm::Result<sources::ImportChoice> chooseFields(const OpenSource &source, const FieldChoice &choice)
{
    const QStringList names = sources::fieldNames(source.fields);
    if (names.isEmpty()) {
        return mm::ResultError{u"%1 names no fields: the field names are read from %2, which is empty.%3"_s.arg(
            source.name, source.fieldsPlace, source.hint)};
    }
    sources::ImportChoice chosen;
    // Without --email-field exactly one candidate will do: two are refused just like none, since
    // picking one could send to the wrong addresses.
    if (choice.emailField.isEmpty()) {
        const QList<int> candidates = sources::emailFieldCandidates(names);
        if (candidates.size() != 1) {
            return mm::ResultError{u"%1: %2; name the e-mail field with --email-field. The fields are: %3.%4"_s.arg(
                source.name,
                candidates.isEmpty() ? u"no field is named as an e-mail address"_s
                                     : u"more than one field is named as an e-mail address"_s,
                listed(names), source.hint)};
        }
        chosen.emailField = candidates.first();
    } else {
        chosen.emailField = int(names.indexOf(choice.emailField));
        if (chosen.emailField < 0) {
            return mm::ResultError{u"%1 has no field \"%2\" (--email-field). The fields are: %3.%4"_s.arg(
                source.name, shortened(choice.emailField, 40), listed(names), source.hint)};
        }
    }
    // No merge fields named means every position is selected, the e-mail field's own included.
    if (choice.mergeFields.isEmpty()) {
        for (int i = 0; i < names.size(); ++i)
            chosen.selectedFields.append(i);
        return chosen;
    }
    // The order of --fields is kept: with the header Name, City, Mail, "City,Name" selects
    // positions 1 and 0.
    for (const QString &name : choice.mergeFields) {
        const int position = int(names.indexOf(name));
        if (position < 0) {
            return mm::ResultError{u"%1 has no field \"%2\" (--fields). The fields are: %3.%4"_s.arg(
                source.name, shortened(name, 40), listed(names), source.hint)};
        }
        chosen.selectedFields.append(position);
    }
    return chosen;
}

// Why a source gave no recipient at all: it has no records, or which of its addresses fail.
QString noAddressError(const OpenSource &source, const QString &field, const QString &place,
                       const sources::SkippedRows &skipped)
{
    // Called only when nothing was imported, so no skipped rows means there were no records at
    // all, and otherwise the total skipped is the number of all records.
    if (skipped.total() == 0) {
        return u"%1 holds no records below its field names: nothing to send."_s.arg(source.name);
    }
    QStringList examples;
    for (const sources::SkippedRow &row : skipped.listed) {
        if (row.reason == sources::SkipReason::InvalidAddress && examples.size() < 3)
            examples.append(u"%1 %2 \"%3\""_s.arg(place).arg(row.row).arg(shortened(row.value, 40)));
    }
    QString text = u"%1: none of its %2 records has a valid e-mail address in the field \"%3\""_s.arg(source.name)
                       .arg(skipped.total())
                       .arg(field);
    if (skipped.invalidAddress > 0)
        text += u"; %1 hold something else, such as %2"_s.arg(skipped.invalidAddress).arg(examples.join(u", "_s));
    if (skipped.emptyAddress > 0)
        text += u"; %1 are empty there"_s.arg(skipped.emptyAddress);
    return text
        + u". Name the field that holds the addresses with --email-field. The fields are: %1.%2"_s.arg(
            listed(sources::fieldNames(source.fields)), source.hint);
}

mm::Result<OpenSource> open(const RecipientSource &source)
{
    // There is no default, so a compiler can warn when a new kind is not handled. Table leaves the
    // switch to reach the return below, which also gives the function a return on every path.
    switch (source.kind) {
    case RecipientSource::Kind::Csv: return openCsv(source);
    case RecipientSource::Kind::Addresses: return openAddresses(source);
    case RecipientSource::Kind::Contacts: return openContacts(source);
    case RecipientSource::Kind::Table: break;
    }
    return openTable(source);
}

}   // namespace

// Held through a shared pointer to const: copies of a RecipientReader share one opened source,
// whose unique_ptr could not be copied.
struct RecipientReader::Opened {
    OpenSource source;
    sources::ImportChoice choice;
    QString path;    // what the reader reads: the file; empty for a contact folder
    QString place;   // how rows are named: "line" in text files, else "row"
};

mm::Result<RecipientReader> RecipientReader::open(const RecipientSource &source, const FieldChoice &choice)
{
    // Qualified because inside the class the plain name finds RecipientReader::open, not the
    // function above.
    auto opened = cli::open(source);
    if (!opened)
        return mm::ResultError{opened.error()};
    auto chosen = chooseFields(opened.value(), choice);
    if (!chosen)
        return mm::ResultError{chosen.error()};
    const bool textFile = source.kind == RecipientSource::Kind::Csv || source.kind == RecipientSource::Kind::Addresses;
    RecipientReader reader;
    // Has to come before m_opened is made, as the next statement moves both the fields and the
    // choice away.
    reader.m_headers = sources::importHeaders(opened.value().fields, chosen.value());
    reader.m_opened = std::make_shared<Opened>(Opened{
        std::move(opened).value(), std::move(chosen).value(),
        source.kind == RecipientSource::Kind::Contacts ? QString() : source.path, textFile ? u"line"_s : u"row"_s});
    return reader;
}

mm::Result<QStringList> RecipientReader::read(const sources::RowSink &row) const
{
    const OpenSource &source = m_opened->source;
    // Rows go straight to the caller's sink while the source is read, so some may have arrived
    // there before a failure is returned.
    const sources::ImportOutcome outcome = sources::streamImport(*source.reader, m_opened->path, source.table,
                                                                 source.fields, m_opened->choice, row);
    if (outcome.status != sources::ImportStatus::Imported)
        return mm::ResultError{outcome.error};
    const QString field = m_headers.first();
    const QString &place = m_opened->place;
    // Known only once the whole source was read; a single valid address is enough to make the rest
    // mere notes.
    if (outcome.imported == 0)
        return mm::ResultError{noAddressError(source, field, place, outcome.skipped)};

    QStringList skipped;
    for (const QString &note : outcome.notes)
        skipped.append(u"%1: %2"_s.arg(source.name, note));
    for (const sources::SkippedRow &each : outcome.skipped.listed) {
        const QString why = each.reason == sources::SkipReason::EmptyAddress
            ? u"no address"_s
            : u"\"%1\" is not a valid e-mail address"_s.arg(shortened(each.value));
        skipped.append(u"%1: %2 %3, field \"%4\": %5; the row is left out."_s.arg(source.name, place)
                           .arg(each.row)
                           .arg(field, why));
    }
    // `listed` may hold fewer rows than were skipped: with 1200 skipped and 100 listed, the last
    // line tells of 1100 more.
    if (const qint64 more = outcome.skipped.total() - outcome.skipped.listed.size(); more > 0)
        skipped.append(u"%1: %2 more rows are left out for the same reasons."_s.arg(source.name).arg(more));
    return skipped;
}

}   // namespace cli
