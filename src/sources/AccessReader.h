#pragma once

#include "SourceReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sources {

// The catalog and the rows of an open database file: all the database reader needs. Table and
// column names are passed as names; no SQL text is built from them. Destroying it closes the file.
class Database
{
public:
    // One value per asked column; std::nullopt stands for Null.
    using RowSink = std::function<void(const QList<std::optional<QString>> &values)>;

    virtual ~Database() = default;

    // Every table in catalog order, system tables included.
    virtual QStringList tableNames() const = 0;
    // The columns of `table` in table order.
    virtual mm::Result<QStringList> columnNames(const QString &table) const = 0;
    // Calls `row` for every row of `table` in stored order with the values of `columns`.
    virtual mm::Result<void> readRows(const QString &table, const QStringList &columns, const RowSink &row) const = 0;
};

using DatabaseOpener = std::function<mm::Result<std::unique_ptr<Database>>(const QString &path)>;

// Reads Access databases through a Database.
// - Tables: every table whose name does not begin with "MSys" (case-sensitive), in catalog order.
// - Fields: the table's columns in table order.
// - Records: the e-mail field first, then the merge fields in the order asked for; Null reads
//   as empty text; the address is left as stored.
class AccessReader final : public TableReader
{
public:
    explicit AccessReader(DatabaseOpener open);

    AddressForm addressForm() const override { return AddressForm::AsStored; }
    mm::Result<QStringList> tables(const QString &path) const override;
    mm::Result<QList<Field>> fields(const QString &path, const QString &table) const override;
    mm::Result<void> read(const QString &path, const QString &table, const Field &address, const QList<Field> &merge,
                          const RecordSink &record) const override;

private:
    DatabaseOpener m_open;
};

}   // namespace sources
