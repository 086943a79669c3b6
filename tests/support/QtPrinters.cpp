/*
 * Prints strings and string lists in GoogleTest messages; standing in Qt's namespace, the
 * overloads are found by argument-dependent lookup.
 */
#include "QtPrinters.h"

#include <ostream>

QT_BEGIN_NAMESPACE

void PrintTo(const QString &value, std::ostream *os)
{
    // Line breaks and tabs become visible escapes, keeping each value on one line.
    QString shown = value;
    shown.replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\t', QStringLiteral("\\t"));
    *os << '"' << shown.toStdString() << '"';
}

void PrintTo(const QStringList &value, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(value.at(i), os);
    }
    *os << '}';
}

QT_END_NAMESPACE
