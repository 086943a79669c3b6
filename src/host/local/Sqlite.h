#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite: a connection that keeps its prepared statements, and statements
// that bind and read Qt values. Every failure throws mm::Error with SQLite's message.
namespace host::local::sqlite {

class Statement
{
public:
    explicit Statement(sqlite3_stmt *statement) : m_statement(statement) {}
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds from the first parameter on; resets the statement first.
    template <typename... Values>
    Statement &bindAll(const Values &...values)
    {
        reset();
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }
    void bind(int index, const QString &value);
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, qint64(value)); }
    void bind(int index, std::nullptr_t);
    // True while a row is there to read; false once done.
    bool step();
    // Runs it to its end.
    void run();
    QString text(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;
    void reset();

private:
    sqlite3_stmt *m_statement;
};

class Connection
{
public:
    // Opens (creating when writable) the database; WAL, foreign keys, a busy time-out for another
    // program's writer. fullSync: every commit reaches the disk before it returns.
    Connection(const QString &path, bool writable, bool fullSync);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void exec(const char *sql);
    // The statement for this text, prepared once per connection.
    Statement &prepare(const char *sql);
    qint64 changes() const;

private:
    sqlite3 *m_db = nullptr;
    QHash<const char *, std::shared_ptr<Statement>> m_statements;
};

// A transaction that rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_open = true;
};

}   // namespace host::local::sqlite
