#pragma once

#include "ReaderProtocol.h"
#include "SourceReader.h"

#include <QString>

#include <memory>

namespace sources {

// A reader that runs the workbook or database reader in the helper program mm_source_reader,
// one helper run per call. The libraries that read those files can crash on damaged files;
// in a separate process such a crash, or a hang, becomes an error text instead of ending the
// add-in.
class ChildReader final : public TableReader
{
public:
    ChildReader(protocol::FileKind kind, QString helperPath);

    AddressForm addressForm() const override;
    mm::Result<QStringList> tables(const QString &path) const override;
    mm::Result<QList<Field>> fields(const QString &path, const QString &table) const override;
    mm::Result<void> read(const QString &path, const QString &table, const Field &address, const QList<Field> &merge,
                          const RecordSink &record) const override;

private:
    // Handles one answer item after its tag; false when the tag was not expected.
    using ItemHandler = std::function<bool(protocol::Tag tag, QDataStream &answer)>;

    // A request for the helper, its messages to be in the language the add-in shows.
    protocol::Request request(protocol::Operation operation, const QString &path, const QString &table = {},
                              const Field &address = {}, const QList<Field> &merge = {}) const;
    mm::Result<void> run(const protocol::Request &request, const ItemHandler &handle) const;
    QString damagedText(const QString &path) const;

    protocol::FileKind m_kind;
    QString m_helperPath;
};

// The helper program in the program folder, beside the add-in.
QString readerHelperPath();

// The readers the dialog's panels use: .xls workbooks and Access databases through the helper.
std::unique_ptr<TableReader> makeWorkbookReader();
std::unique_ptr<TableReader> makeDatabaseReader();

}   // namespace sources
