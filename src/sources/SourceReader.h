#pragma once

#include "host/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sources {

// One entry of a panel's field list, with the place where the reader finds its values.
struct Field {
    QString name;     // as listed, untrimmed
    int column = 0;   // from 0: the field of a text line, the worksheet column, the table column

    friend bool operator==(const Field &, const Field &) = default;
};

// The names of `fields`: the entries of a panel's field list and of its e-mail drop-down, which
// both list the same names in the same order.
inline QStringList fieldNames(const QList<Field> &fields)
{
    QStringList names;
    names.reserve(fields.size());
    for (const Field &field : fields)
        names.append(field.name);
    return names;
}

// One record as an import reads it: where it is in the source (the line of a text file, the
// row of a sheet, the record number of a table, from 1), then the address first and one value
// per merge field in the order asked for. A value the record does not have is empty text.
using RecordSink = std::function<void(qint64 row, const QStringList &values)>;

// How a listed row shows its address: trimmed (worksheets, text files) or as stored (databases).
enum class AddressForm { Trimmed, AsStored };

// Reads the records of one table of a file for an import. Every call opens the file anew and
// releases it before it returns, on every path.
class RecordReader
{
public:
    virtual ~RecordReader() = default;

    virtual AddressForm addressForm() const = 0;

    // What the last read() noticed that the user should know, though no record was left out
    // (bytes replaced, a stray quote), as texts for the import report.
    virtual QStringList notes() const { return {}; }

    // Calls `record` for every record of `table` in source order, with the value of `address`
    // first and then the values of `merge`.
    virtual mm::Result<void> read(const QString &path, const QString &table, const Field &address,
                                  const QList<Field> &merge, const RecordSink &record) const = 0;
};

// A file that holds named tables: the worksheets of a workbook, the tables of a database.
class TableReader : public RecordReader
{
public:
    // The tables a user may pick, in file order.
    virtual mm::Result<QStringList> tables(const QString &path) const = 0;

    // The fields of one table, in the order the field lists show them.
    virtual mm::Result<QList<Field>> fields(const QString &path, const QString &table) const = 0;
};

}   // namespace sources
