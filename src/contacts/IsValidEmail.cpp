#include "IsValidEmail.h"

#include "host/TextUtil.h"

#include <QRegularExpression>
#include <stdexcept>

namespace contacts {

// Local part: dot-separated atoms of the RFC 5322 atom characters, or of letters, marks and
// digits of any script (internationalised addresses, RFC 6531). Domain: dot-separated labels of
// letters, marks, digits and inner hyphens, the last one 2 to 63 letters or an "xn--" label;
// or an IPv4 address literal in square brackets.
const QString addressPattern = QStringLiteral(
    "^[\\p{L}\\p{M}\\p{N}!#$%&'*+/=?^_`{|}~-]+(?:\\.[\\p{L}\\p{M}\\p{N}!#$%&'*+/=?^_`{|}~-]+)*"
    "@(?:(?:[\\p{L}\\p{M}\\p{N}](?:[\\p{L}\\p{M}\\p{N}-]{0,61}[\\p{L}\\p{M}\\p{N}])?\\.)+"
    "(?:\\p{L}[\\p{L}\\p{M}]{1,62}|[Xx][Nn]--[A-Za-z0-9-]{1,59})"
    "|\\[[0-9]{1,3}(?:\\.[0-9]{1,3}){3}\\])$");

namespace {

// What mail systems take: a local part of at most 64 bytes and an address of at most 254.
constexpr qsizetype maxLocalBytes = 64;
constexpr qsizetype maxAddressBytes = 254;

// PCRE's "$" also matches before a final line feed: the match must cover the whole text to count.
bool matchesPattern(const QString &address)
{
    static const QRegularExpression pattern(addressPattern);
    if (!pattern.isValid())
        throw std::runtime_error("the address pattern cannot be compiled");
    const QRegularExpressionMatch match = pattern.match(address);
    if (!match.hasMatch() || match.capturedStart(0) != 0 || match.capturedLength(0) != address.size())
        return false;
    const QByteArray bytes = address.toUtf8();
    return bytes.size() <= maxAddressBytes && bytes.indexOf('@') <= maxLocalBytes;
}

}   // namespace

bool IsValidEmail(QString &address)
{
    return IsValidEmail(address, &matchesPattern);
}

bool IsValidEmail(QString &address, const AddressMatcher &matcher)
{
    address = host::trimSpaces(address);
    try {
        return matcher(address);
    } catch (...) {   // any failure of the regular-expression step: use the character test
        return passesFallbackTest(address);
    }
}

bool passesFallbackTest(const QString &address)
{
    if (address.size() < 6 || address.contains(u' '))
        return false;
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    const qsizetype dot = address.indexOf(u'.', at + 1);
    return dot >= 0 && dot != address.size() - 1;
}

}   // namespace contacts
