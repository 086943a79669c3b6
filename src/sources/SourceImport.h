#pragma once

#include "SourceReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sources {

class MergeResultModel;

// The user's choices in a source panel at the moment Import is pressed.
struct ImportChoice {
    int emailField = -1;         // position of the chosen e-mail drop-down entry; -1: none chosen
    QList<int> selectedFields;   // positions selected in the field list, in any order
};

enum class ImportStatus {
    Imported,       // the list holds the new columns and rows, none checked
    NoEmailField,   // no e-mail field chosen: show text 41 with title 40
    Failed,         // the source could not be read; ImportOutcome::error says why
};

enum class SkipReason { EmptyAddress, InvalidAddress };

// A record left out of the list: where it is in the source and the address it held.
struct SkippedRow {
    qint64 row = 0;
    QString value;
    SkipReason reason = SkipReason::EmptyAddress;

    friend bool operator==(const SkippedRow &, const SkippedRow &) = default;
};

// The records an import left out, counted by reason. The first maxListedSkips are kept one by
// one for the activity log; a source of millions of bad rows does not fill memory.
struct SkippedRows {
    static constexpr qsizetype maxListedSkips = 1000;

    qint64 emptyAddress = 0;
    qint64 invalidAddress = 0;
    QList<SkippedRow> listed;

    qint64 total() const { return emptyAddress + invalidAddress; }
    void add(qint64 row, const QString &value, SkipReason reason);
};

// After any status but NoEmailField the dialog deselects entry `emailField` of the field list,
// so the e-mail field never stays selected as a merge column. Only Imported changes the list;
// then `skipped` says which records were left out and `imported` how many rows were listed.
struct ImportOutcome {
    ImportStatus status = ImportStatus::Imported;
    QString error;
    SkippedRows skipped;
    qint64 imported = 0;
    QStringList notes;   // RecordReader::notes() of the read
};

// The positions of the fields whose names say they hold an e-mail address, whatever the letter
// case, spaces and dashes ("EMail", "E-Mail", "Mail", "Email Address", "Courriel", "E-Posta").
QList<int> emailFieldCandidates(const QStringList &names);

// The fields chosen in a source panel, by name: they stay chosen in the fields of another file,
// sheet or separator where it has fields of those names.
struct FieldNames {
    QString email;   // empty: none chosen
    QStringList merge;
};

// `chosen` among the fields `names`: its e-mail field, or else the one field whose name says it
// holds the address (none when no field or several do); its merge fields that are there.
ImportChoice carryOver(const FieldNames &chosen, const QStringList &names);

// The import steps every source shares. `fields` are the entries of the panel's field list;
// the address comes from entry choice.emailField, the merge columns from the other selected
// entries from top to bottom. Records whose address is empty or fails IsValidEmail are left out
// and reported in the outcome. The list is replaced only when the whole source was read.
// The import steps without a list of the dialog's: `row` gets each record kept, as a list row
// (the address first, then the merge values), in source order, however many there are.
using RowSink = std::function<void(QStringList row)>;
ImportOutcome streamImport(const RecordReader &reader, const QString &path, const QString &table,
                           const QList<Field> &fields, const ImportChoice &choice, const RowSink &row);
// The headers of the list an import makes (choice.emailField must be one of the fields); with
// `merge`, the merge fields are appended to it in their column order.
QStringList importHeaders(const QList<Field> &fields, const ImportChoice &choice, QList<Field> *merge = nullptr);

ImportOutcome runImport(const RecordReader &reader, const QString &path, const QString &table,
                        const QList<Field> &fields, const ImportChoice &choice, MergeResultModel &list);

}   // namespace sources
