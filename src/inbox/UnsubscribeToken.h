#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace inbox {

// The row of a mailing run a token stands for.
struct TokenRow {
    QString runId;
    int row = 0;   // 1-based send-list row

    friend bool operator==(const TokenRow &, const TokenRow &) = default;
};

// Per-row unsubscribe tokens: "<run>.<row>.<mac>", where mac is a keyed hash (HMAC-SHA256,
// 128 bits kept) of the run and the row under the run's secret key, kept with the run. Anyone
// can read the run and row of a token, but only the key's holder can make one, so a request
// cannot be forged for somebody else's row.
class UnsubscribeToken
{
public:
    // key: the run's secret, at least 16 bytes.
    explicit UnsubscribeToken(QByteArray key);

    // A new random key for a new run.
    static QByteArray newKey();
    // The run a text shaped like a token names (whose key verifies it); empty for any other text.
    static QString runOf(const QString &token);

    // runId holds letters, digits and "-" only (as run ids do); throws mm::Error otherwise.
    QString make(const QString &runId, int row) const;
    // The row of a token this key made; nothing for any other text.
    std::optional<TokenRow> verify(const QString &token) const;
    // The first text in `text` shaped like a token (verified or not), e.g. in a subject that a
    // mail program prefixed with "Re:" or that a user wrote around; empty when none.
    static QString find(const QString &text);

private:
    QByteArray mac(const QString &runId, int row) const;

    QByteArray m_key;
};

}   // namespace inbox
