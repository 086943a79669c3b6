#include "TextFileReader.h"

#include "host/TextUtil.h"
#include "language/Language.h"

#include <QDir>

#include <optional>

using language::LangText;
using language::Text;

namespace contacts {
namespace {

constexpr qint64 chunkBytes = qint64{64} * 1024;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Goes through a file's bytes piece by piece, counting the characters that UTF-8 encodes in
// more than one byte and the bytes that belong to no valid UTF-8 sequence, with their lines.
class Utf8Census
{
public:
    qint64 multibyte = 0;
    qint64 invalid = 0;
    QList<qint64> invalidLines;

    void add(const QByteArray &bytes)
    {
        for (const char byte : bytes)
            take(static_cast<unsigned char>(byte));
    }

    void finish()
    {
        if (m_need > 0)
            bad();
    }

private:
    void take(unsigned char b)
    {
        if (m_need > 0) {
            if (b >= m_low && b <= m_high) {
                m_low = 0x80;
                m_high = 0xBF;
                if (--m_need == 0)
                    ++multibyte;
                return;
            }
            bad();   // the sequence broke off; this byte starts anew
        }
        if (b == '\n' && !m_afterCr)
            ++m_line;
        m_afterCr = b == '\r';
        if (m_afterCr)
            ++m_line;
        if (b < 0x80)
            return;
        m_low = 0x80;
        m_high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            m_low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms, no surrogates
            m_high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            m_low = b == 0xF0 ? 0x90 : 0x80;
            m_high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            bad();
        }
    }

    void bad()
    {
        m_need = 0;
        ++invalid;
        if (invalidLines.size() < TextFileReader::maxReplacedLines
            && (invalidLines.isEmpty() || invalidLines.last() != m_line))
            invalidLines.append(m_line);
    }

    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    qint64 m_line = 1;
    bool m_afterCr = false;
};

// UTF-16 saved without a byte-order mark: most of the high bytes of the first characters are
// NUL (Latin text), on the even places for big-endian, on the odd ones for little-endian.
std::optional<bool> utf16BigEndian(const QByteArray &start)
{
    const qsizetype pairs = start.size() / 2;
    if (pairs < 2)
        return std::nullopt;
    qsizetype evenNul = 0, oddNul = 0;
    for (qsizetype i = 0; i + 1 < start.size(); i += 2) {
        evenNul += start.at(i) == '\0';
        oddNul += start.at(i + 1) == '\0';
    }
    if (oddNul * 10 >= pairs * 9 && evenNul == 0)
        return false;
    if (evenNul * 10 >= pairs * 9 && oddNul == 0)
        return true;
    return std::nullopt;
}

}   // namespace

mm::Result<void> TextFileReader::open(const QString &path)
{
    m_path = path;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return mm::ResultError{LangText(Text::FileNotOpened, QStringList{shown(path), m_file.errorString()})};
    if (m_file.isSequential())
        return mm::ResultError{LangText(Text::FileNotRegular, QStringList{shown(path)})};
    const mm::Result<Encoding> encoding = detectEncoding();
    if (!encoding)
        return mm::ResultError{encoding.error()};
    m_encoding = *encoding;
    switch (m_encoding) {
    case Encoding::Utf8: m_decoder = QStringDecoder(QStringDecoder::Utf8); break;
    case Encoding::Utf16LE: m_decoder = QStringDecoder(QStringDecoder::Utf16LE); break;
    case Encoding::Utf16BE: m_decoder = QStringDecoder(QStringDecoder::Utf16BE); break;
    case Encoding::Windows1252: break;   // one byte per character: decoded piece by piece
    }
    return {};
}

// Looks at the byte-order mark, else reads the whole file once to see whether it is UTF-8,
// then goes back to the start of the text.
mm::Result<TextFileReader::Encoding> TextFileReader::detectEncoding()
{
    const QByteArray start = m_file.peek(3);
    if (start.startsWith("\xEF\xBB\xBF")) {
        m_file.seek(3);
        return Encoding::Utf8;
    }
    if (start.startsWith("\xFF\xFE")) {
        m_file.seek(2);
        return Encoding::Utf16LE;
    }
    if (start.startsWith("\xFE\xFF")) {
        m_file.seek(2);
        return Encoding::Utf16BE;
    }
    if (const std::optional<bool> bigEndian = utf16BigEndian(m_file.peek(512)))
        return *bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
    Utf8Census census;
    while (!m_file.atEnd()) {
        const QByteArray bytes = m_file.read(chunkBytes);
        if (bytes.isEmpty() && m_file.error() != QFileDevice::NoError)
            return readError();
        if (bytes.contains('\0'))
            return mm::ResultError{LangText(Text::FileIsBinary, QStringList{shown(m_path)})};
        census.add(bytes);
    }
    census.finish();
    m_file.seek(0);
    if (census.invalid > 0 && census.multibyte <= census.invalid)
        return Encoding::Windows1252;
    m_replacedBytes = census.invalid;
    m_replacedLines = census.invalidLines;
    return Encoding::Utf8;
}

mm::Result<QString> TextFileReader::read()
{
    const QByteArray bytes = m_file.read(chunkBytes);
    if (bytes.isEmpty() && m_file.error() != QFileDevice::NoError)
        return readError();
    if (m_encoding == Encoding::Windows1252) {
        mm::Result<QString> text = host::decodeCodePage(bytes, 1252);
        if (!text)
            return mm::ResultError{LangText(Text::FileNotRead, QStringList{shown(m_path), text.error()})};
        return text;
    }
    if (bytes.isEmpty())
        return QString();
    return QString(m_decoder.decode(bytes));   // a 64 KiB piece always gives some text
}

mm::ResultError TextFileReader::readError() const
{
    return {LangText(Text::FileNotRead, QStringList{shown(m_path), m_file.errorString()})};
}

mm::Result<void> readLines(const QString &path, const std::function<bool(const QString &line, qint64 number)> &line)
{
    TextFileReader reader;
    if (mm::Result<void> opened = reader.open(path); !opened)
        return opened;
    QString current;
    qint64 number = 0;
    bool afterCr = false;   // a CR ended the last line: a LF right after it belongs to it
    for (;;) {
        const mm::Result<QString> piece = reader.read();
        if (!piece)
            return mm::ResultError{piece.error()};
        if (piece->isEmpty())
            break;
        for (const QChar c : *piece) {
            if (afterCr) {
                afterCr = false;
                if (c == u'\n')
                    continue;
            }
            if (c == u'\r' || c == u'\n') {
                afterCr = c == u'\r';
                if (!line(current, ++number))
                    return {};
                current.clear();
                continue;
            }
            if (current.size() == maxLineLength) {
                return mm::ResultError{
                    LangText(Text::FileLineTooLong,
                             QStringList{shown(path), QString::number(number + 1), QString::number(maxLineLength)})};
            }
            current.append(c);
        }
    }
    if (!current.isEmpty())
        line(current, ++number);
    return {};
}

}   // namespace contacts
