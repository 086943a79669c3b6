/*
 * Runs SQL on one SQLite handle and turns SQLite's error codes into exceptions. A Connection opens
 * the database and hands out cached statements; a caller binds values, steps through rows and
 * reads columns before the next step or reset. Transaction brackets such work between BEGIN and
 * COMMIT on the same connection. Statements belong to the connection, so references to them end
 * with it.
 */
#include "Sqlite.h"

#include "host/Error.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace host::local::sqlite {
namespace {

[[noreturn]] void fail(sqlite3 *db, const QString &what)
{
    throw mm::Error(
        u"The store's database: %1: %2"_s.arg(what, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

}   // namespace

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

void Statement::bind(int index, const QString &value)
{
    if (value.isNull()) {
        bind(index, nullptr);
        return;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since this buffer is gone on return while the
    // statement runs later.
    const QByteArray utf8 = value.toUtf8();
    if (sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(sqlite3_db_handle(m_statement), u"bind"_s);
}

void Statement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail(sqlite3_db_handle(m_statement), u"bind"_s);
}

void Statement::bind(int index, std::nullptr_t)
{
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        fail(sqlite3_db_handle(m_statement), u"bind"_s);
}

bool Statement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // The message is copied before the reset, as SQLite's error text belongs to the connection and
    // later calls may replace it.
    const QString sql = QString::fromUtf8(sqlite3_sql(m_statement)).left(60);
    sqlite3 *db = sqlite3_db_handle(m_statement);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_reset(m_statement);
    throw mm::Error(u"The store's database cannot be written: %1 (%2)"_s.arg(message, sql));
}

void Statement::run()
{
    while (step()) {}
    reset();
}

QString Statement::text(int column) const
{
    // The text is fetched before its length: this call may convert the value to UTF-8, and the
    // byte count must be that of the converted form. SQL NULL comes back as a null QString,
    // matching bind().
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
    // A reset alone keeps the old bindings, so a parameter left unbound next time would reuse its
    // earlier value.
    sqlite3_clear_bindings(m_statement);
}

Connection::Connection(const QString &path, bool writable, bool fullSync)
{
    // Without SQLite's mutex, two threads must not use the connection at once.
    const int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY)
        | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
        // SQLite can hand out a handle even when opening fails, and the destructor does not run
        // after a throwing constructor.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw mm::Error(u"The store's database %1 cannot be opened: %2"_s.arg(path, message));
    }
    sqlite3_busy_timeout(m_db, 10000);
    if (writable) {
        exec("PRAGMA journal_mode=WAL");
        exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    }
}

Connection::~Connection()
{
    // Statements are finalized first, because sqlite3_close() refuses to close a handle that still
    // has any.
    m_statements.clear();
    sqlite3_close(m_db);
}

void Connection::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw mm::Error(u"The store's database cannot be written: %1"_s.arg(message));
    }
}

Statement &Connection::prepare(const char *sql)
{
    // The key is the pointer, not the characters: pass string literals, whose address and content
    // stay fixed.
    if (const auto found = m_statements.constFind(sql); found != m_statements.constEnd())
        return **found;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail(m_db, u"prepare"_s);
    auto made = std::make_shared<Statement>(statement);
    m_statements.insert(sql, made);
    return *made;
}

qint64 Connection::changes() const
{
    return sqlite3_changes64(m_db);
}

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    // Takes the write lock at once, so waiting for another writer happens here rather than midway.
    // SQLite does not nest BEGIN.
    m_connection.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection.exec("ROLLBACK");
    } catch (const mm::Error &) {   // the transaction is gone already
    }
}

void Transaction::commit()
{
    m_connection.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failure the destructor still rolls back.
    m_open = false;
}

}   // namespace host::local::sqlite
