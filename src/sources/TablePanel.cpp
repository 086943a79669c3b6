/*
 * Keeps one panel's selection and refreshes it through the reader step by step: browse sets the
 * path and tables, chooseTable the table and fields, and import runs on what those two left
 * behind.
 */
#include "TablePanel.h"

using namespace Qt::StringLiterals;

namespace sources {

TablePanel::TablePanel(std::unique_ptr<TableReader> reader) : m_reader(std::move(reader)) {}

mm::Result<void> TablePanel::browse(const QString &path)
{
    m_path = path;
    // Emptied before the reader runs, so a failed read can't leave the old file's lists beside the
    // new path.
    m_tables.clear();
    m_table.clear();
    m_fields.clear();
    mm::Result<QStringList> tables = m_reader->tables(path);
    if (!tables)
        return mm::ResultError{tables.error()};
    m_tables = std::move(tables).value();
    return {};
}

mm::Result<void> TablePanel::chooseTable(const QString &table)
{
    if (m_path.isEmpty())
        return {};
    // Stays set even if reading the fields fails.
    m_table = table;
    m_fields.clear();
    mm::Result<QList<Field>> fields = m_reader->fields(m_path, table);
    if (!fields)
        return mm::ResultError{fields.error()};
    m_fields = std::move(fields).value();
    return {};
}

ImportOutcome TablePanel::import(const ImportChoice &choice, MergeResultModel &list) const
{
    return runImport(*m_reader, m_path, m_table, m_fields, choice, list);
}

QString makeConnStr(const QString &path)
{
    return u"Driver={Microsoft Access Driver (*.mdb)}; DBQ="_s + path;
}

}   // namespace sources
