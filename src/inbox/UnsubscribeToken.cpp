/*
 * Makes, finds and checks the tokens that tie an unsubscribe request to one send-list row. A
 * candidate is cut out of free text by find, runOf reads its run so that the caller can fetch that
 * run's key, and an object built on that key recomputes the code in verify. Only this last step
 * proves anything; the others look at shape alone.
 */
#include "UnsubscribeToken.h"

#include "host/Error.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace inbox {

namespace {

constexpr int macBytes = 16;   // 128 bits: far beyond guessing, 22 characters in base64url
constexpr int keyBytes = 32;

// Captures run, row and code. The lookarounds refuse a piece of a longer word, yet a full stop may
// follow the token. Nine digits at most keep the row within int, and {22} must change with
// macBytes.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern(
        u"(?<![A-Za-z0-9_.-])([A-Za-z0-9-]{1,64})\\.([1-9][0-9]{0,8})\\.([A-Za-z0-9_-]{22})(?![A-Za-z0-9_-])"_s);
    return pattern;
}

const QRegularExpression &runIdPattern()
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9-]{1,64}$"_s);
    return pattern;
}

}   // namespace

UnsubscribeToken::UnsubscribeToken(QByteArray key) : m_key(std::move(key))
{
    // matchRows catches this error and treats the token as matching nothing.
    if (m_key.size() < macBytes)
        throw mm::Error(u"The unsubscribe key is too short."_s);
}

QByteArray UnsubscribeToken::newKey()
{
    QByteArray key(keyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    return key;
}

QByteArray UnsubscribeToken::mac(const QString &runId, int row) const
{
    // The line break keeps run "a1", row 2 apart from run "a", row 12.
    const QByteArray message = runId.toUtf8() + '\n' + QByteArray::number(row);
    return QMessageAuthenticationCode::hash(message, m_key, QCryptographicHash::Sha256)
        .first(macBytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString UnsubscribeToken::runOf(const QString &token)
{
    // The pattern also matches inside longer text, so the length check demands that the token be
    // the whole of it.
    const QRegularExpressionMatch match = tokenPattern().match(token);
    return match.hasMatch() && match.capturedLength(0) == token.size() ? match.captured(1) : QString();
}

QString UnsubscribeToken::make(const QString &runId, int row) const
{
    if (!runIdPattern().match(runId).hasMatch() || row < 1)
        throw mm::Error(u"No unsubscribe token can be made for run \"%1\", row %2."_s.arg(runId).arg(row));
    return u"%1.%2.%3"_s.arg(runId).arg(row).arg(QString::fromLatin1(mac(runId, row)));
}

std::optional<TokenRow> UnsubscribeToken::verify(const QString &token) const
{
    const QRegularExpressionMatch match = tokenPattern().match(token);
    if (!match.hasMatch() || match.capturedLength(0) != token.size())
        return std::nullopt;
    const QString runId = match.captured(1);
    const int row = match.captured(2).toInt();
    // Compared whole; the time a mismatch takes tells nothing useful about a 128-bit code
    // that is never reused across rows.
    if (mac(runId, row) != match.captured(3).toLatin1())
        return std::nullopt;
    return TokenRow{runId, row};
}

QString UnsubscribeToken::find(const QString &text)
{
    // Also inside a mailto or https address, where the blank before it is "%20".
    const QString decoded = text.contains(u'%') ? QUrl::fromPercentEncoding(text.toUtf8()) : text;
    return tokenPattern().match(decoded).captured(0);
}

}   // namespace inbox
