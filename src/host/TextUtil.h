#pragma once

#include "mm_hostapi_export.h"

#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace host {

// Decodes 8-bit text of a Windows code page (1252, 1254, 932, ...) with iconv. A byte that the
// code page leaves undefined becomes U+FFFD; an unknown code page is an error.
MM_HOSTAPI_EXPORT mm::Result<QString> decodeCodePage(const QByteArray &bytes, int codePage);

// Decodes a data file the user picked (an address list, a delimited text file): UTF-8 when it
// starts with a UTF-8 byte-order mark (which is dropped) or is valid UTF-8 throughout,
// otherwise Windows-1252.
MM_HOSTAPI_EXPORT mm::Result<QString> decodeDataFile(const QByteArray &bytes);

// Splits text into lines. A line ends at CR LF, CR or LF; a final line end adds no empty line,
// so "a\r\n" is one line and "" none.
MM_HOSTAPI_EXPORT QStringList splitLines(const QString &text);

// Removes U+0020 spaces at both ends; tabs and other white space stay.
MM_HOSTAPI_EXPORT QString trimSpaces(const QString &text);

}   // namespace host
