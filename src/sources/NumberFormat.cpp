/*
 * Turns a cell's number into the text its format shows. A format id becomes a kind and a code; a
 * date or time kind goes through the serial date conversion, while other numbers, and serials
 * outside its range, go on to the code. The code is cut into sections, one is chosen by the
 * number's sign, parsed into a pattern and filled with digits. The functions share no state, and a
 * fraction or an empty section falls back to numberText().
 */
#include "NumberFormat.h"

#include "Workbook.h"

#include <QDate>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sources {
namespace {

// The sections of a code, cut at ";" outside quotes, escapes and brackets.
QStringList sectionsOf(const QString &code)
{
    // Quotes, brackets and backslashes stay in the section, as parse() reads them again. The list
    // starts with one empty section, so even an empty code yields one and formatNumber() can take
    // index 0. The code 0;"a;b" gives 0 and "a;b".
    QStringList sections{QString()};
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (!quoted && !bracket && c == u';') {
            sections.append(QString());
            continue;
        }
        sections.last().append(c);
        if (quoted)
            quoted = c != u'"';
        else if (bracket)
            bracket = c != u']';
        else if (c == u'"')
            quoted = true;
        else if (c == u'[')
            bracket = true;
        else if (c == u'\\' && i + 1 < code.size())
            sections.last().append(code.at(++i));
    }
    return sections;
}

// One section read: the literal text around the one number it shows, and how it shows it.
struct Pattern {
    QString before;
    QString after;
    bool hasNumber = false;
    // Set for General and "@": numberText() writes the number, and the digit fields go unused.
    bool general = false;
    bool unsupported = false;
    int minInteger = 0;     // "0" placeholders before the point
    int integerSlots = 0;   // all placeholders before the point
    bool grouping = false;
    // Place of the last "0" after the point: "0.0##" gives minDecimals 1 and maxDecimals 3.
    int minDecimals = 0;
    int maxDecimals = 0;
    int thousands = 0;   // trailing "," placeholders: divide by 1000 each
    int percents = 0;
    int exponentDigits = -1;   // -1: not scientific
    bool exponentPlus = false;
};

bool isPlaceholder(QChar c)
{
    return c == u'0' || c == u'#' || c == u'?';
}

Pattern parse(const QString &section)
{
    // In "#,##0.00" the "," first counts as scaling and the next "#" turns it into grouping; four
    // placeholders stand before the point, one of them a "0", and the two after it give 2 for both
    // decimal counts. In "0,," no placeholder follows, so thousands stays 2 and 12345678 shows as
    // 12.
    Pattern p;
    bool afterNumber = false;   // the digits of the number are over; literals go after it
    bool inDecimals = false;
    const auto literal = [&](const QString &text) { (p.hasNumber ? p.after : p.before) += text; };
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            literal(section.mid(i + 1, end < 0 ? -1 : end - i - 1));
            i = end < 0 ? section.size() : end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // A backslash shows the next character, "_" a space in its place and "*" nothing; the
            // next character is used up in all three cases.
            if (i + 1 < section.size() && c != u'*')
                literal(c == u'_' ? u" "_s : QString(section.at(i + 1)));
            ++i;
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i + 1);
            const QString inside = section.mid(i + 1, end < 0 ? -1 : end - i - 1);
            if (inside.startsWith(u'$'))   // [$€-407]: the symbol before the locale id
                literal(inside.mid(1).section(u'-', 0, 0));
            i = end < 0 ? section.size() : end;
        } else if (section.mid(i, 7).compare(u"General"_s, Qt::CaseInsensitive) == 0) {
            p.general = p.hasNumber = true;
            afterNumber = true;
            i += 6;
        } else if (c == u'@') {
            p.general = p.hasNumber = true;
            afterNumber = true;
        } else if (c == u'%') {
            ++p.percents;
            literal(u"%"_s);
        } else if (!afterNumber && isPlaceholder(c)) {
            p.hasNumber = true;
            if (inDecimals) {
                ++p.maxDecimals;
                if (c == u'0')
                    p.minDecimals = p.maxDecimals;
            } else {
                ++p.integerSlots;
                if (c == u'0')
                    ++p.minInteger;
                if (p.thousands > 0) {   // a "," between placeholders groups, it does not scale
                    p.grouping = true;
                    p.thousands = 0;
                }
            }
        } else if (!afterNumber && p.hasNumber && c == u',') {
            ++p.thousands;
        } else if (!afterNumber && c == u'.'
                   && (p.hasNumber || (i + 1 < section.size() && isPlaceholder(section.at(i + 1))))) {
            // A point is the decimal point once a number has begun or when a placeholder follows;
            // the one in "Nr. 0" stays text.
            p.hasNumber = true;
            inDecimals = true;
        } else if (p.hasNumber && !afterNumber && (c == u'E' || c == u'e') && i + 1 < section.size()
                   && (section.at(i + 1) == u'+' || section.at(i + 1) == u'-')) {
            p.exponentPlus = section.at(i + 1) == u'+';
            p.exponentDigits = 0;
            for (i += 2; i < section.size() && isPlaceholder(section.at(i)); ++i)
                ++p.exponentDigits;
            // The inner loop stops one past the last exponent digit, and the outer step would skip
            // that character.
            --i;
            afterNumber = true;
        } else if (p.hasNumber && c == u'/') {
            p.unsupported = true;   // a fraction
            return p;
        } else {
            if (p.hasNumber)
                afterNumber = true;
            literal(QString(c));
        }
    }
    return p;
}

QString grouped(const QString &digits)
{
    // A comma goes in where the number of digits left is a multiple of three: 1234567 gets them
    // before the 2 and the 5.
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += u',';
        text += digits.at(i);
    }
    return text;
}

// The digits of a non-negative number as the pattern shows them.
QString digitsOf(double value, const Pattern &p)
{
    QString exponent;
    if (p.exponentDigits >= 0) {
        // log10 of 0 is not finite, so 0 gets power 0.
        int power = value == 0 ? 0 : int(std::floor(std::log10(value)));
        const int step = p.integerSlots > 1 && p.minInteger < p.integerSlots ? p.integerSlots : 1;   // ##0.0E+0
        // Rounds the power down to a multiple of step. For "##0.0E+0" step is 3: 12345 has power
        // 4, which becomes 3, and shows as 12.3E+3; 0.05 has power -2, which becomes -3, and shows
        // as 50.0E-3.
        power = int(std::floor(double(power) / step)) * step;
        double mantissa = value / std::pow(10.0, power);
        // Rounding can add a digit: 9999 in "0.00E+00" has mantissa 9.999, which would print as
        // 10.00, so the power goes up to 4 and 1.00E+04 comes out.
        if (std::round(mantissa * std::pow(10.0, p.maxDecimals)) >= std::pow(10.0, p.maxDecimals + step)) {
            power += step;
            mantissa = value / std::pow(10.0, power);
        }
        exponent = (power < 0            ? u"-"_s
                        : p.exponentPlus ? u"+"_s
                                         : QString())
            + QString::number(std::abs(power)).rightJustified(p.exponentDigits, u'0');
        exponent.prepend(u'E');
        value = mantissa;
    }
    QString text = QString::number(value, 'f', p.maxDecimals);
    qsizetype point = text.indexOf(u'.');
    if (point >= 0) {
        qsizetype end = text.size();
        // Cuts zeros down to minDecimals and then a bare point: with "0.0##" 1.5 is first 1.500
        // and ends as 1.5; with "0.##" 2.00 ends as 2.
        while (end > point + 1 + p.minDecimals && text.at(end - 1) == u'0')
            --end;
        if (end == point + 1)
            end = point;
        text.truncate(end);
    }
    point = text.indexOf(u'.');
    QString integer = point < 0 ? text : text.left(point);
    const QString decimals = point < 0 ? QString() : text.mid(point);
    // Without a "0" before the point a zero there is not shown: 0.5 in "#.00" gives .50.
    if (integer == u"0"_s && p.minInteger == 0)
        integer.clear();
    // Padding goes before grouping, so the added zeros are grouped too: 12 in "0,000" gives 0,012.
    integer = integer.rightJustified(p.minInteger, u'0');
    if (p.grouping)
        integer = grouped(integer);
    return integer + decimals + exponent;
}

// What a number format shows: built-in formats by number, custom ones by their letters (outside
// quoted text, escapes and [colour] brackets).
DateKind dateKindOf(int formatId, const QHash<int, QString> &customFormats)
{
    if ((formatId >= 14 && formatId <= 17) || (formatId >= 27 && formatId <= 31) || (formatId >= 34 && formatId <= 36)
        || (formatId >= 50 && formatId <= 58))
        return DateKind::Date;
    if ((formatId >= 18 && formatId <= 21) || (formatId >= 32 && formatId <= 33) || (formatId >= 45 && formatId <= 47))
        return DateKind::Time;
    if (formatId == 22)
        return DateKind::DateTime;
    const auto custom = customFormats.constFind(formatId);
    if (custom == customFormats.cend())
        return DateKind::None;
    bool date = false, time = false, quoted = false, bracket = false;
    const QString code = custom->section(u';', 0, 0);   // the format for positive numbers
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i).toLower();
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
            time = time || c == u'h' || c == u's';   // [h]:mm elapsed time
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'y' || c == u'd') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else if (c == u'm') {
            date = date || !time;   // "m" next to hours or seconds is minutes
        }
    }
    // "yyyy-mm-dd hh:mm" sets both flags; in "hh:mm" the "h" comes first, so the "m" counts as
    // minutes and the kind is Time.
    if (date && time)
        return DateKind::DateTime;
    return date ? DateKind::Date : time ? DateKind::Time : DateKind::None;
}

// A serial date as text; false for a value no date can have.
bool serialText(double serial, DateKind kind, bool date1904, QString &text)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)   // up to 9999-12-31
        return false;
    double days = std::floor(serial);
    int seconds = int(std::lround((serial - days) * 86400));
    // A time within half a second of midnight rounds to 86400, which belongs to the next day:
    // 45352.999999 reads as 00:00:00 of day 45353.
    if (seconds == 86400) {
        days += 1;
        seconds = 0;
    }
    // The 1900 system counts a 29 February 1900 that never was: serials from 61 on are one ahead.
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, days < 61 ? 31 : 30);
    // In the 1900 system serial 1 gives 1900-01-01, 60 and 61 both give 1900-03-01, and 45352
    // gives 2024-03-01; in the 1904 system serial 0 is 1904-01-01.
    const QDate date = base.addDays(qint64(days));
    switch (kind) {
    case DateKind::Date: text = dateText(date.year(), date.month(), date.day()); break;
    case DateKind::Time: text = timeText(seconds); break;
    case DateKind::DateTime: text = dateText(date.year(), date.month(), date.day()) + u' ' + timeText(seconds); break;
    case DateKind::None: return false;
    }
    return true;
}

}   // namespace

QString formatNumber(double value, const QString &code)
{
    if (!std::isfinite(value))
        return numberText(value);
    const QStringList sections = sectionsOf(code);
    // With "#,##0;(#,##0)" -1234 takes the second section and shows as (1,234); with a single
    // section it takes the first and gets a minus sign. Zero has its own section from three
    // sections on.
    qsizetype index = 0;
    if (value < 0 && sections.size() >= 2)
        index = 1;
    else if (value == 0 && sections.size() >= 3)
        index = 2;
    const QString &section = sections.at(index);
    const Pattern p = parse(section);
    // An empty section, such as the second of "0;", would hide the number; the plain number is
    // given instead.
    if (p.unsupported || section.trimmed().isEmpty())
        return numberText(value);
    // A section of its own for negatives shows the value without its sign.
    const bool sign = value < 0 && index == 0;
    const double shown = std::fabs(value) * std::pow(100.0, p.percents) / std::pow(1000.0, p.thousands);
    QString number;
    if (p.general)
        number = numberText(shown);
    else if (p.hasNumber)
        number = digitsOf(shown, p);
    // A value that rounds to nothing but zeros gets no minus sign: -0.001 in "0.00" gives 0.00.
    const bool zero = std::none_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return ((sign && !zero ? u"-"_s : QString()) + p.before + number + p.after).trimmed();
}

QString builtInNumberFormat(int id)
{
    switch (id) {
    case 0: return u"General"_s;
    case 1: return u"0"_s;
    case 2: return u"0.00"_s;
    case 3: return u"#,##0"_s;
    case 4: return u"#,##0.00"_s;
    case 5:
    case 6: return u"#,##0;-#,##0"_s;
    case 7:
    case 8: return u"#,##0.00;-#,##0.00"_s;
    case 9: return u"0%"_s;
    case 10: return u"0.00%"_s;
    case 11: return u"0.00E+00"_s;
    case 37:
    case 38: return u"#,##0 ;(#,##0)"_s;
    case 39:
    case 40: return u"#,##0.00;(#,##0.00)"_s;
    case 48: return u"##0.0E+0"_s;
    case 49: return u"@"_s;
    default: return {};
    }
}

CellFormat cellFormat(int id, const QHash<int, QString> &customFormats)
{
    // A workbook's own code wins over the built-in one of the same id.
    return {dateKindOf(id, customFormats), customFormats.value(id, builtInNumberFormat(id))};
}

QString numberCellText(double value, const CellFormat &format, bool date1904)
{
    QString text;
    // Built-in date ids have no code, so a serial that serialText() refuses, such as -1 under id
    // 14, shows as the plain number.
    if (format.kind != DateKind::None && serialText(value, format.kind, date1904, text))
        return text;
    return format.code.isEmpty() ? numberText(value) : formatNumber(value, format.code);
}

}   // namespace sources
