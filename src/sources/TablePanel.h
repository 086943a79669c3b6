#pragma once

#include "SourceImport.h"
#include "SourceReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace sources {

// What the workbook panel (picExcel) and the database panel (picAccess) hold between actions:
// the chosen file, its tables (ddSheets / ddTables), the chosen table and its fields
// (lstColumns and ddEmails / lstColumns2 and ddEmails2). Owns its reader. The file is read
// anew by every action; nothing stays open in between.
class TablePanel
{
public:
    explicit TablePanel(std::unique_ptr<TableReader> reader);

    const QString &path() const { return m_path; }
    const QStringList &tables() const { return m_tables; }
    const QString &table() const { return m_table; }   // the chosen sheet or table
    const QList<Field> &fields() const { return m_fields; }

    // "Browse..." after the user chose `path`: takes the path, empties all lists and lists the
    // file's tables. On failure the path stays and the lists stay empty; the workbook panel
    // then shows text 39 (title 40), the database panel shows nothing.
    mm::Result<void> browse(const QString &path);

    // The user picked `table`: its fields are listed. Without a file nothing happens. On
    // failure the field lists stay empty and the error says why.
    mm::Result<void> chooseTable(const QString &table);

    // "Import" with the panel's current table and fields.
    ImportOutcome import(const ImportChoice &choice, MergeResultModel &list) const;

private:
    std::unique_ptr<TableReader> m_reader;
    QString m_path;
    QStringList m_tables;
    QString m_table;
    QList<Field> m_fields;
};

// The database panel's ConnStr for a chosen file, as the dialog keeps it for information; the
// reader opens the file by its path.
QString makeConnStr(const QString &path);

}   // namespace sources
