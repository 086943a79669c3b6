#pragma once

#include <QString>
#include <QStringList>

#include <iosfwd>

using namespace Qt::StringLiterals;

// Readable GoogleTest output for Qt values.
QT_BEGIN_NAMESPACE
void PrintTo(const QString &value, std::ostream *os);
void PrintTo(const QStringList &value, std::ostream *os);
QT_END_NAMESPACE
