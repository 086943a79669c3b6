#pragma once

#include "host/Result.h"
#include "sending/SendList.h"

#include <QString>
#include <QStringList>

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

// A send list read from a source, with the rows that were left out.
struct Recipients {
    sending::SendList list;
    // One line per row left out (no address, or not a valid one), naming the source, the row
    // and the field.
    QStringList skipped;
};

// Reads the source into a send list as the dialog's import does: the e-mail field first, then
// the merge fields; rows whose address is empty or not valid are left out and listed. The
// error names the file, and the row or the field when one is at fault, and lists the fields
// when a field choice does not fit.
mm::Result<Recipients> readRecipients(const RecipientSource &source, const FieldChoice &choice);

}   // namespace cli
