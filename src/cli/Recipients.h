#pragma once

#include "host/Result.h"
#include "sources/SourceImport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cli {

// Where the recipients of a mailing come from.
struct RecipientSource {
    enum class Kind {
        Csv,         // a delimited text file with a header line naming the fields
        Addresses,   // a text file of addresses, one per line
        Contacts,    // a contact folder of the store, by its path below Contacts ("Customers/Europe")
        Table,       // a worksheet of a workbook (.xls, .xlsx, .ods) or a table of an Access database
    };
    Kind kind = Kind::Csv;
    QString path;                              // the file, or the contact folder's path
    QString separator = QStringLiteral(",");   // Csv: as the dialog's separator box takes it ("{TAB}")
    QString table;                             // Table: the sheet or table; empty: the only one there is
    QString storeRoot;                         // Contacts: the store whose contact folders are read
};

// Which fields make the send list: the e-mail field (empty: the one whose name says it is an
// e-mail address, when exactly one does) and the merge fields (empty: every other field).
struct FieldChoice {
    QString emailField;
    QStringList mergeFields;
};

// A source opened with its fields chosen, read a row at a time: a list of any length passes
// through without being held.
class RecipientReader
{
public:
    // Opens the source and chooses the fields as the dialog's import does: the e-mail field
    // first, then the merge fields. The error names the file, and the field when one is at
    // fault, and lists the fields when a field choice does not fit.
    static mm::Result<RecipientReader> open(const RecipientSource &source, const FieldChoice &choice);

    // The list's headers: the e-mail field, then the merge fields.
    const QStringList &headers() const { return m_headers; }

    // Gives `row` every row of the source in order (its address, then its merge values); rows
    // whose address is empty or not valid are left out. Returns one line per row left out,
    // naming the source, the row and the field. The error names the file and the row when the
    // source cannot be read, or why no row has a valid address.
    mm::Result<QStringList> read(const sources::RowSink &row) const;

private:
    struct Opened;
    QStringList m_headers;
    std::shared_ptr<const Opened> m_opened;
};

}   // namespace cli
