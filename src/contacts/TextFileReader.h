#pragma once

#include "host/Result.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <functional>

namespace contacts {

// The longest line (or delimited record) a data file may have, in characters: far beyond any
// address list, small enough that a file without line ends is refused instead of filling memory.
inline constexpr qsizetype maxLineLength = qsizetype{1024} * 1024;

// Reads a data file the user picked (an address list, a delimited text file) as decoded text,
// one piece at a time, so a large file never sits in memory whole. The encoding: UTF-8 or
// UTF-16 (LE or BE) when the file starts with their byte-order mark (which is dropped); else
// UTF-16 when its start has a NUL byte in every other place (text saved without the mark);
// else UTF-8 when the file is valid UTF-8, or almost: when its characters of several bytes
// outnumber its bytes that are no UTF-8, those are replaced by U+FFFD and their lines kept in
// replacedLines(); else Windows-1252. Another file that holds a NUL byte is refused as binary.
// Error texts name the file.
class TextFileReader
{
public:
    // The most lines replacedLines() names.
    static constexpr qsizetype maxReplacedLines = 10;

    mm::Result<void> open(const QString &path);

    // The next piece of text; an empty piece at the end of the file.
    mm::Result<QString> read();

    const QString &path() const { return m_path; }
    // A file read as UTF-8 although some bytes are not: how many, and their first lines.
    qint64 replacedBytes() const { return m_replacedBytes; }
    const QList<qint64> &replacedLines() const { return m_replacedLines; }

private:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

    mm::Result<Encoding> detectEncoding();
    mm::ResultError readError() const;

    QString m_path;
    QFile m_file;
    Encoding m_encoding = Encoding::Utf8;
    QStringDecoder m_decoder;
    qint64 m_replacedBytes = 0;
    QList<qint64> m_replacedLines;
};

// Reads the lines of a data file (see TextFileReader); a line ends at CR LF, CR or LF and a
// final line end adds no empty line. Calls `line` with each line and its number from 1 until it
// returns false. A line longer than maxLineLength ends the reading with an error.
mm::Result<void> readLines(const QString &path, const std::function<bool(const QString &line, qint64 number)> &line);

}   // namespace contacts
