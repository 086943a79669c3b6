#pragma once

#include "host/Runs.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The suppression list as a CSV file (RFC 4180, UTF-8): what the host's window and
// corvane-send export, and what they import — their own files, a plain list of addresses, or
// what an unsubscribe page collected.
namespace runs {

// "Address,Reason,Added,Run,Server words"; reasons in fixed English words.
inline const QStringList suppressionCsvColumns{QStringLiteral("Address"), QStringLiteral("Reason"),
                                               QStringLiteral("Added"), QStringLiteral("Run"),
                                               QStringLiteral("Server words")};

// Writes the header, then the pages `next` gives (an empty page ends); false when the device
// cannot be written.
bool writeSuppressionCsv(QIODevice &device, const std::function<QList<host::Suppression>()> &next);

struct SuppressionImport {
    QList<host::Suppression> entries;
    QStringList problems;   // "line 4: \"ann@\" is no e-mail address", the lines left out
};

// Reads a CSV file whose first line may name the columns: the address is the column named
// Address, E-mail, Email or Mail (any case), else the first one; Reason, Added, Run and Server
// words are read when the file has them (an export), else every address gets `reason`. A line
// without a valid address is left out and named.
SuppressionImport readSuppressionCsv(const QByteArray &data, host::SuppressionReason reason);

}   // namespace runs
