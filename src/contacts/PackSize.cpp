/*
 * Turns a typed pack size into a 32-bit whole number: packSizeOf takes the number at the start of
 * the text, rounds it and refuses a result that does not fit.
 */
#include "PackSize.h"

#include "host/Error.h"
#include "language/Language.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace contacts {
namespace {

// Takes ASCII digits only; QChar::isDigit would also accept those of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Moves `pos` past the digits at it; returns how many there were.
qsizetype skipDigits(const QString &text, qsizetype &pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && isDigit(text.at(pos)))
        ++pos;
    return pos - start;
}

bool isSign(const QString &text, qsizetype pos)
{
    return pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-');
}

}   // namespace

double leadingNumber(const QString &text)
{
    qsizetype pos = 0;
    while (pos < text.size() && (text.at(pos) == u' ' || text.at(pos) == u'\t'))
        ++pos;
    const qsizetype start = pos;
    if (isSign(text, pos))
        ++pos;
    qsizetype digits = skipDigits(text, pos);
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        digits += skipDigits(text, pos);
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when it has digits: "3e2" gives 300, while "12e" ends after the 12.
    qsizetype end = pos;
    if (pos < text.size() && (text.at(pos) == u'e' || text.at(pos) == u'E')) {
        ++pos;
        if (isSign(text, pos))
            ++pos;
        if (skipDigits(text, pos) > 0)
            end = pos;
    }
    // Out of range gives an infinity or 0 with ok false; both are the value wanted here.
    bool ok = false;
    return QLocale::c().toDouble(QStringView(text).mid(start, end - start), &ok);
}

// For -2.5 floor gives -3 and the fraction is 0.5; -3 is odd, so the result is -2. An infinity
// comes out unchanged.
double roundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

qint32 packSizeOf(const QString &text)
{
    const double rounded = roundHalfEven(leadingNumber(text));
    // Written as a negation so that a NaN would fail too. The check must precede the cast, which
    // is undefined out of range: 2147483647.5 rounds to 2147483648 and throws.
    if (!(rounded >= std::numeric_limits<qint32>::min() && rounded <= std::numeric_limits<qint32>::max()))
        throw mm::Error(LangText(Text::PackSizeOutOfRange, QStringList{text.trimmed()}), mm::ErrorKind::Overflow);
    return qint32(rounded);
}

}   // namespace contacts
