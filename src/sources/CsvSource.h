#pragma once

#include "SourceImport.h"
#include "SourceReader.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sources {

// The separator that the text of txtSeperator stands for: every "{TAB}" becomes a tab, then
// every "{CR}" a carriage return (both case-sensitive); everything else stands for itself.
QString resolveSeparator(const QString &text);

// Cuts a line at every occurrence of `separator`, left to right. No quoting, no trimming:
// quotation marks stay in the fields. An empty line has no fields; an empty separator leaves
// the whole line as field 0.
QStringList splitFields(const QString &line, const QString &separator);

// The lines of a delimited text file: UTF-8 (with or without a byte-order mark) when valid,
// otherwise Windows-1252; a line ends at CR LF, CR or LF. A file holding a NUL byte is
// refused as binary.
mm::Result<QStringList> readTextLines(const QString &path);

// Reads the records of a delimited text file: every line after the first, cut with the
// separator that `separatorText` stands for. The file has one table, whose name is not used.
class CsvReader final : public RecordReader
{
public:
    explicit CsvReader(QString separatorText);

    AddressForm addressForm() const override { return AddressForm::Trimmed; }
    mm::Result<void> read(const QString &path, const QString &table, const Field &address,
                          const QList<Field> &merge, const RecordSink &record) const override;

private:
    QString m_separatorText;
};

// What the delimited text panel (picCSV) holds: the chosen file (txtCSVFile), its header line,
// the text of txtSeperator and the fields of the header line (lstCSVFields and ddCSVEmail).
class CsvPanel
{
public:
    const QString &path() const { return m_path; }
    const QString &headerLine() const { return m_headerLine; }
    const QString &separatorText() const { return m_separatorText; }
    const QList<Field> &fields() const { return m_fields; }

    // "Browse..." after the user chose `path`: reads the header line and rebuilds the fields.
    // A file that cannot be read or is empty changes nothing; the error says why.
    mm::Result<void> browse(const QString &path);

    // The text of txtSeperator changed (typed, or "{TAB}" / "{CR}" from the two labels).
    // Returns whether the fields were rebuilt: only while a header line is held. The dialog
    // then refills both lists, with nothing chosen or selected.
    bool setSeparatorText(const QString &text);

    // "Import": the address is field choice.emailField of every line after the first.
    ImportOutcome import(const ImportChoice &choice, MergeResultModel &list) const;

private:
    void createColumns();

    QString m_path;
    QString m_headerLine;
    QString m_separatorText = QStringLiteral(",");
    QList<Field> m_fields;
};

} // namespace sources
