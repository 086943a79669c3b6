/*
 * Lists the tables, lists the columns and streams the rows of a database file through an opener
 * function passed in at construction. tables(), fields() and read() each open the database for
 * themselves and let go of it on return, so they can be called in any order. An error from the
 * opener or the database goes back to the caller with its text unchanged.
 */
#include "AccessReader.h"

using namespace Qt::StringLiterals;

namespace sources {
namespace {

// A value read from a record: Null becomes empty text, anything else stays as it is.
QString cn(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

}   // namespace

AccessReader::AccessReader(DatabaseOpener open) : m_open(std::move(open)) {}

mm::Result<QStringList> AccessReader::tables(const QString &path) const
{
    const mm::Result<std::unique_ptr<Database>> database = m_open(path);
    if (!database)
        return mm::ResultError{database.error()};
    QStringList tables;
    for (const QString &name : (*database)->tableNames()) {
        if (!name.startsWith(u"MSys"_s, Qt::CaseSensitive))
            tables.append(name);
    }
    return tables;
}

mm::Result<QList<Field>> AccessReader::fields(const QString &path, const QString &table) const
{
    const mm::Result<std::unique_ptr<Database>> database = m_open(path);
    if (!database)
        return mm::ResultError{database.error()};
    const mm::Result<QStringList> columns = (*database)->columnNames(table);
    if (!columns)
        return mm::ResultError{columns.error()};
    QList<Field> fields;
    // The position in columnNames() becomes the field's column number, counted from 0.
    for (qsizetype i = 0; i < columns->size(); ++i)
        fields.append(Field{columns->at(i), int(i)});
    return fields;
}

mm::Result<void> AccessReader::read(const QString &path, const QString &table, const Field &address,
                                    const QList<Field> &merge, const RecordSink &record) const
{
    const mm::Result<std::unique_ptr<Database>> database = m_open(path);
    if (!database)
        return mm::ResultError{database.error()};
    // The address column is asked for first, so values holds the address at index 0 and merge
    // field k at index k + 1.
    QStringList columns{address.name};
    for (const Field &field : merge)
        columns.append(field.name);
    QStringList values;
    // Counts the rows as they arrive, so the first one is record 1; it is not a key stored in the
    // table.
    qint64 number = 0;
    return (*database)->readRows(table, columns, [&](const QList<std::optional<QString>> &row) {
        values.clear();
        for (const std::optional<QString> &value : row)
            values.append(cn(value));
        record(++number, values);
    });
}

}   // namespace sources
