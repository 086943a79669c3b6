#include "IsValidEmail.h"

#include "host/TextUtil.h"

#include <QRegularExpression>
#include <stdexcept>

namespace contacts {

const QString addressPattern = QStringLiteral(
    "^([a-zA-Z0-9_\\-\\.]+)@((\\[[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.)|(([a-zA-Z0-9\\-]+\\.)+))"
    "([a-zA-Z]{2,4}|[0-9]{1,3})(\\]?)$");

namespace {

// PCRE's "$" also matches before a final line feed, where ECMAScript's does not: the match
// must cover the whole text to count.
bool matchesPattern(const QString &address)
{
    static const QRegularExpression pattern(addressPattern);
    if (!pattern.isValid())
        throw std::runtime_error("the address pattern cannot be compiled");
    const QRegularExpressionMatch match = pattern.match(address);
    return match.hasMatch() && match.capturedStart(0) == 0 && match.capturedLength(0) == address.size();
}

} // namespace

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

} // namespace contacts
