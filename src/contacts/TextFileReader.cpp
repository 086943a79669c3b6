#include "TextFileReader.h"

#include "host/TextUtil.h"
#include "language/Language.h"

#include <QDir>

using language::LangText;
using language::Text;

namespace contacts {
namespace {

constexpr qint64 chunkBytes = qint64{64} * 1024;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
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
    QStringDecoder utf8(QStringDecoder::Utf8);   // keeps a character cut between two pieces
    bool valid = true;
    while (!m_file.atEnd()) {
        const QByteArray bytes = m_file.read(chunkBytes);
        if (bytes.isEmpty() && m_file.error() != QFileDevice::NoError)
            return readError();
        if (bytes.contains('\0'))
            return mm::ResultError{LangText(Text::FileIsBinary, QStringList{shown(m_path)})};
        if (valid) {
            const QString decoded = utf8(bytes);
            valid = !utf8.hasError();
        }
    }
    m_file.seek(0);
    return valid ? Encoding::Utf8 : Encoding::Windows1252;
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
