/*
 * Reads tables of a database file through libmdb. The open function hands the handle to the
 * database object first and then loads the catalog. Table names come from that catalog, while
 * column names and rows open the table's definition anew and free it on return. Row reading binds
 * output buffers to the wanted columns, which libmdb fills again at each fetch. Failures come back
 * as language texts in the result.
 */
#include "LibMdbDatabase.h"

#include "language/Language.h"

#include <QFile>

// mdbtools.h includes glib inside extern "C"; glib's C++ parts must come first.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <optional>
#include <vector>

using language::LangText;
using language::Text;

namespace sources {
namespace {

// Lets unique_ptr release a definition through libmdb, so the early error returns free it too.
struct TableDefFree {
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefFree>;

QString nameText(const char *name)
{
    // fromUtf8() copies up to the terminating zero, so the text outlives the catalog or definition
    // it came from.
    return QString::fromUtf8(name);
}

class LibMdbDatabase final : public Database
{
public:
    // Takes over the handle. The destructor closes it, so copying is barred: two owners would
    // close it twice.
    LibMdbDatabase(MdbHandle *mdb, QString path) : m_mdb(mdb), m_path(std::move(path)) {}
    LibMdbDatabase(const LibMdbDatabase &) = delete;
    LibMdbDatabase &operator=(const LibMdbDatabase &) = delete;
    ~LibMdbDatabase() override { mdb_close(m_mdb); }

    QStringList tableNames() const override
    {
        QStringList names;
        for (unsigned int i = 0; i < m_mdb->num_catalog; ++i) {
            const auto *entry = static_cast<const MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i));
            if (entry->object_type == MDB_TABLE)
                names.append(nameText(entry->object_name));
        }
        return names;
    }

    mm::Result<QStringList> columnNames(const QString &table) const override
    {
        mm::Result<TableDefPtr> definition = openTable(table);
        if (!definition)
            return mm::ResultError{definition.error()};
        QStringList names;
        const MdbTableDef *def = definition->get();
        for (unsigned int c = 0; c < def->num_cols; ++c)
            names.append(nameText(column(def, c)->name));
        return names;
    }

    mm::Result<void> readRows(const QString &table, const QStringList &columns, const RowSink &row) const override
    {
        mm::Result<TableDefPtr> definition = openTable(table);
        if (!definition)
            return mm::ResultError{definition.error()};
        MdbTableDef *def = definition->get();

        // Each table column is bound once, even when it is asked for twice.
        std::vector<unsigned int> bound;
        std::vector<size_t> slotOf;
        for (const QString &name : columns) {
            const std::optional<unsigned int> c = findColumn(def, name);
            if (!c)
                return mm::ResultError{LangText(Text::TableNoField, QStringList{table, m_path, name})};
            const auto known = std::find(bound.begin(), bound.end(), *c);
            // The position is taken before the column is added: for a new column it equals the old
            // size, which is the slot push_back then fills. Asking for A, B, A gives bound = {A,
            // B} and slotOf = {0, 1, 0}.
            slotOf.push_back(size_t(known - bound.begin()));
            if (known == bound.end())
                bound.push_back(*c);
        }
        // libmdb keeps the raw pointers given to mdb_bind_column, so both vectors get their final
        // size here and must not grow while rows are fetched.
        std::vector<std::vector<char>> buffers(bound.size(), std::vector<char>(m_mdb->bind_size + 1, '\0'));
        std::vector<int> lengths(bound.size(), 0);
        mdb_rewind_table(def);
        // mdb_bind_column counts columns from 1, hence the + 1.
        for (size_t s = 0; s < bound.size(); ++s)
            mdb_bind_column(def, int(bound[s]) + 1, buffers[s].data(), &lengths[s]);

        QList<std::optional<QString>> values;
        while (mdb_fetch_row(def)) {
            values.clear();
            for (const size_t s : slotOf) {
                // The text ends at the first zero byte or at the buffer's end, whichever comes
                // first.
                if (lengths[s] <= 0)
                    values.append(std::nullopt);
                else
                    values.append(QString::fromUtf8(buffers[s].data(), qstrnlen(buffers[s].data(), buffers[s].size())));
            }
            row(values);
        }
        return {};
    }

private:
    static const MdbColumn *column(const MdbTableDef *def, unsigned int c)
    {
        return static_cast<const MdbColumn *>(g_ptr_array_index(def->columns, c));
    }

    static std::optional<unsigned int> findColumn(const MdbTableDef *def, const QString &name)
    {
        for (unsigned int c = 0; c < def->num_cols; ++c) {
            if (nameText(column(def, c)->name).compare(name, Qt::CaseInsensitive) == 0)
                return c;
        }
        return std::nullopt;
    }

    mm::Result<TableDefPtr> openTable(const QString &table) const
    {
        QByteArray name = table.toUtf8();
        TableDefPtr def(mdb_read_table_by_name(m_mdb, name.data(), MDB_TABLE));
        if (!def)
            return mm::ResultError{LangText(Text::DatabaseNoTable, QStringList{m_path, table})};
        // Reading the columns sets up the array that column() indexes, so its length is checked
        // against num_cols here, before the loops rely on it.
        if (!mdb_read_columns(def.get()) || def->columns == nullptr || def->columns->len < def->num_cols)
            return mm::ResultError{LangText(Text::TableNotRead, QStringList{table, m_path})};
        return def;
    }

    MdbHandle *m_mdb;
    QString m_path;
};

}   // namespace

mm::Result<std::unique_ptr<Database>> openLibMdb(const QString &path)
{
    if (!QFile::exists(path))
        return mm::ResultError{LangText(Text::DatabaseFileMissing, QStringList{path})};
    MdbHandle *mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb)
        return mm::ResultError{LangText(Text::DatabaseNotOpened, QStringList{path})};
    // Ownership passes here, before the catalog is read, so the handle is closed when that read
    // fails.
    auto database = std::make_unique<LibMdbDatabase>(mdb, path);
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_shortdate_fmt(mdb, "%Y-%m-%d");
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        return mm::ResultError{LangText(Text::DatabaseDamaged, QStringList{path})};
    return std::unique_ptr<Database>(std::move(database));
}

}   // namespace sources
