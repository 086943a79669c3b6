/*
 * Turns raw bytes into QStrings and cuts text up. A data file is tried as UTF-8 first and goes to
 * the iconv decoder as code page 1252 only when that fails; splitLines and trimSpaces work on text
 * that is already decoded. No state is kept between calls.
 */
#include "TextUtil.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace host {
namespace {

struct IconvCloser {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// glibc's iconv knows the Windows code pages as "CP<number>", Mac Roman only by its name.
QByteArray iconvName(int codePage)
{
    return codePage == 10000 ? QByteArrayLiteral("MACINTOSH") : "CP" + QByteArray::number(codePage);
}

}   // namespace

mm::Result<QString> decodeCodePage(const QByteArray &bytes, int codePage)
{
    iconv_t raw = iconv_open("UTF-16LE", iconvName(codePage).constData());
    // iconv_open reports failure as -1, not as null, so this is checked before the handle is
    // owned: IconvCloser would otherwise run on it.
    if (raw == reinterpret_cast<iconv_t>(-1))
        return mm::ResultError{QStringLiteral("Code page %1 is not supported on this system.").arg(codePage)};
    IconvHandle cd(raw);

    QByteArray out;
    out.resize(bytes.size() * 4 + 16);   // UTF-16: every input byte gives at most two code units
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const QByteArray replacement("\xFD\xFF", 2);   // U+FFFD in UTF-16LE

    // iconv moves both pointers and both counts up to the byte it stopped at, so each round
    // resumes there. The bytes 41 81 42, with 81 undefined, give A, U+FFFD, B.
    while (inLeft > 0) {
        if (iconv(raw, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {   // undefined byte, or a lead byte cut off at the end
            memcpy(outPtr, replacement.constData(), 2);
            outPtr += 2;
            outLeft -= 2;
            ++in;
            --inLeft;
            continue;
        }
        return mm::ResultError{QStringLiteral("Text in code page %1 could not be decoded.").arg(codePage)};
    }
    const qsizetype produced = outPtr - out.data();
    return QString(reinterpret_cast<const QChar *>(out.constData()), produced / 2);
}

mm::Result<QString> decodeDataFile(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);   // drops a leading byte-order mark
    // A byte-order mark settles it: such a file stays UTF-8 even with bad bytes in it, instead of
    // being read as 1252.
    if (!utf8.hasError() || bytes.startsWith("\xEF\xBB\xBF"))
        return text;
    return decodeCodePage(bytes, 1252);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one end: "a\r\n\nb" gives "a", "" and "b".
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

}   // namespace host
