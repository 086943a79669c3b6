/*
 * Supplies a fixed, in-memory answer to the questions the inbox code asks about sent copies, plus
 * a loader for fixture messages. Lookups go by message id, by run and row number, or by address,
 * and all of them read the same list of rows.
 */
#pragma once

#include "inbox/RowMatch.h"

#include <QByteArray>
#include <QFile>
#include <QString>

using namespace Qt::StringLiterals;

// The key the fixtures' tokens were made with.
inline const QByteArray fixtureKey = "fixture-key-for-inbox-tests-0001";
inline const QString fixtureRun = u"20261217-090000-000-0a1b"_s;

// The fixtureRun the fixtures answer: six copies of one each, and a BCC pack for rows 7 and 8.
class FixtureCopies final : public inbox::SentCopies
{
public:
    // Row n stands at index n - 1; the lookups below rely on it.
    QList<inbox::CopyRow> rows{{fixtureRun, 1, u"ann@example.org"_s},    {fixtureRun, 2, u"bob@example.org"_s},
                               {fixtureRun, 3, u"carol@example.net"_s},  {fixtureRun, 4, u"dave@example.com"_s},
                               {fixtureRun, 5, u"erin@yahoo.example"_s}, {fixtureRun, 6, u"frank@example.org"_s},
                               {fixtureRun, 7, u"gina@example.org"_s},   {fixtureRun, 8, u"hank@example.org"_s}};

    QList<inbox::CopyRow> rowsOfCopy(const QString &messageId) const override
    {
        // Indexes 6 and 7 are rows 7 and 8, the two that share one message.
        if (messageId == u"pack1@corvane.test")
            return rows.mid(6, 2);
        // "copy3@..." gives 3 and so the third row. Text that is not a number gives 0, which
        // matches nothing.
        const int row = messageId.startsWith(u"copy"_s) ? messageId.mid(4).section(u'@', 0, 0).toInt() : 0;
        return row >= 1 && row <= 6 ? QList<inbox::CopyRow>{rows[row - 1]} : QList<inbox::CopyRow>{};
    }
    std::optional<inbox::CopyRow> row(const QString &runId, int row) const override
    {
        if (runId != fixtureRun || row < 1 || row > rows.size())
            return std::nullopt;
        return rows[row - 1];
    }
    QByteArray unsubscribeKey(const QString &runId) const override
    {
        return runId == fixtureRun ? fixtureKey : QByteArray();
    }
    std::optional<inbox::CopyRow> lastRowTo(const QString &address) const override
    {
        // Each address is listed once, so the first match is also the last.
        for (const inbox::CopyRow &row : rows) {
            if (row.address.compare(address, Qt::CaseInsensitive) == 0)
                return row;
        }
        return std::nullopt;
    }
};

// An unreadable file gives an empty array and no test failure of its own.
inline QByteArray inboxFixture(const char *name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/inbox/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
