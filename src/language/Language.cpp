#include "Language.h"

#include "ProgramFolder.h"
#include "host/Error.h"
#include "host/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <mutex>

using namespace Qt::StringLiterals;

namespace language {
namespace {

QStringList g_texts;
QString g_loadedName;
// Read when a text is first missing from the loaded file; a run's worker thread and the window
// thread may both ask for one.
std::optional<QStringList> g_englishTexts;
std::mutex g_englishMutex;

constexpr qsizetype maxTexts = 32768;   // text numbers are 16-bit
constexpr qint64 maxFileBytes = qint64(1024) * 1024;
constexpr int fallbackCodePage = 1252;

int digitCount(qsizetype number)
{
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// The character-set field of the header line, read from the raw bytes so that the file can
// be decoded with the right code page. Only ASCII matters here: digits and "/".
std::optional<int> headerCharset(const QByteArray &bytes)
{
    qsizetype end = 0;
    while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n')
        ++end;
    const QList<QByteArray> fields = bytes.left(end).mid(2).split('/');   // "0=" is text 0's prefix
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int charset = fields.at(1).trimmed().toInt(&ok);
    return ok ? std::optional<int>(charset) : std::nullopt;
}

QString decodeLanguageFile(const QByteArray &bytes)
{
    const std::optional<int> charset = headerCharset(bytes);
    const int codePage = windowsCodePage(charset.value_or(0)).value_or(fallbackCodePage);
    mm::Result<QString> text = host::decodeCodePage(bytes, codePage);
    if (text)
        return std::move(text).value();
    return std::move(host::decodeCodePage(bytes, fallbackCodePage)).value();
}

}   // namespace

const QStringList &LangTexts()
{
    return g_texts;
}

QString languageFolder()
{
    return QDir(programFolder()).filePath(QStringLiteral("Languages"));
}

namespace {

// The texts of <language folder>/<name>.lng, text 0 first; empty for an empty file.
QStringList readLanguageFile(const QString &name)
{
    const QString folder = languageFolder();
    const QString path = findFileIgnoringCase(folder, name + u".lng"_s);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        throw mm::Error(QStringLiteral("File not found: the language file %1 is missing or cannot be read.")
                            .arg(QDir(folder).filePath(name + u".lng"_s)),
                        mm::ErrorKind::FileNotFound);
    }
    // Read no further than the limit, so a file of any size costs at most that much memory.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes) {
        throw mm::Error(QStringLiteral("The language file %1 is larger than %2 KB, far larger than any language file: "
                                       "it is not read.")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(maxFileBytes / 1024),
                        mm::ErrorKind::Overflow);
    }
    const QStringList lines = host::splitLines(decodeLanguageFile(bytes));
    if (lines.size() > maxTexts) {
        throw mm::Error(
            QStringLiteral("Overflow: the language file %1 has more than %2 lines.").arg(path).arg(maxTexts),
            mm::ErrorKind::Overflow);
    }
    QStringList texts;
    texts.reserve(lines.size());
    for (qsizetype k = 0; k < lines.size(); ++k)
        texts.append(lines.at(k).mid(digitCount(k) + 1));
    return texts;
}

// The wording of a text the loaded file lacks: a file written before the texts from
// firstLaterText on were added still loads, and shows those texts in English.
QString textOf(qint16 number)
{
    if (number >= 0 && number < g_texts.size())
        return g_texts.at(number);
    if (number >= firstLaterText) {
        const std::lock_guard lock(g_englishMutex);
        if (!g_englishTexts) {
            try {
                g_englishTexts = readLanguageFile(u"ENGLISH"_s);
            } catch (const mm::Error &) {   // no English file either: the text is missing
                g_englishTexts = QStringList();
            }
        }
        if (number < g_englishTexts->size())
            return g_englishTexts->at(number);
    }
    throw mm::Error(QStringLiteral("Subscript out of range: text %1 is not in the loaded language file.").arg(number),
                    mm::ErrorKind::SubscriptOutOfRange);
}

QString withLineBreaks(QString text)
{
    return text.replace(QStringLiteral("##"), QStringLiteral("\r\n"));
}

}   // namespace

namespace {

void holdTexts(QStringList texts, const QString &name)
{
    g_texts = std::move(texts);
    g_loadedName = name;
    const std::lock_guard lock(g_englishMutex);
    g_englishTexts.reset();   // the program folder may have changed since
}

}   // namespace

void LoadLanguageFile(const QString &name)
{
    QStringList texts = readLanguageFile(name);
    if (!texts.isEmpty())
        holdTexts(std::move(texts), name);
}

void LoadCompleteLanguageFile(const QString &name)
{
    QStringList texts = readLanguageFile(name);
    if (texts.size() < firstLaterText) {
        const QString path = findFileIgnoringCase(languageFolder(), name + u".lng"_s);
        throw mm::Error(LangText(Text::LanguageFileIncomplete,
                                 QStringList{QDir::toNativeSeparators(path), QString::number(texts.size())}),
                        mm::ErrorKind::SubscriptOutOfRange);
    }
    holdTexts(std::move(texts), name);
}

QString languageName(const QString &name)
{
    QFile file(findFileIgnoringCase(languageFolder(), name + u".lng"_s));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.readLine(1024);   // text 0 alone
    const QStringList lines = host::splitLines(decodeLanguageFile(header));
    if (lines.isEmpty() || !lines.first().startsWith(u"0="_s))
        return {};
    return lines.first().mid(2).section(u'/', 0, 0).trimmed();
}

QString loadedLanguage()
{
    return g_loadedName;
}

QString LangText(Text text, const QString &params)
{
    QString result = textOf(qint16(text));
    if (!host::trimSpaces(params).isEmpty()) {
        const QStringList values = params.split(u',');
        for (qsizetype i = 0; i < values.size(); ++i)
            result.replace(u'{' + QString::number(i) + u'}', values.at(i));
    }
    return withLineBreaks(std::move(result));
}

QString LangText(Text text, const QStringList &values)
{
    QString result = withLineBreaks(textOf(qint16(text)));
    // One pass over the text, so that a value holding "{1}" or "##" stays as it is.
    QString filled;
    static const QRegularExpression place(u"\\{(\\d+)\\}"_s);
    qsizetype from = 0;
    for (const auto &match : place.globalMatch(result)) {
        const qsizetype index = match.captured(1).toLongLong();
        filled += QStringView(result).mid(from, match.capturedStart() - from);
        filled += index < values.size() ? values.at(index) : match.captured();
        from = match.capturedEnd();
    }
    filled += QStringView(result).mid(from);
    return filled;
}

qint16 CodePage()
{
    const QStringList fields = LangText(Text::Header).split(u'/');
    if (fields.size() < 2)
        throw mm::Error(QStringLiteral("The language file's header (text 0) names no character set."));
    bool ok = false;
    const int charset = fields.at(1).trimmed().toInt(&ok);
    if (!ok || !windowsCodePage(charset))
        throw mm::Error(QStringLiteral("The language file's header (text 0) names an unknown character set \"%1\".")
                            .arg(fields.at(1)));
    return qint16(charset);
}

std::optional<int> windowsCodePage(int charset)
{
    switch (charset) {
    case 0: return 1252;     // ANSI: Western European
    case 1: return 1252;     // DEFAULT: the system's ANSI code page, Western European here
    case 2: return 42;       // SYMBOL: glyph positions, not letters; text falls back to 1252
    case 77: return 10000;   // MAC: Mac Roman
    case 128: return 932;    // Japanese
    case 129: return 949;    // Korean (Wansung)
    case 130: return 1361;   // Korean (Johab)
    case 134: return 936;    // Simplified Chinese
    case 136: return 950;    // Traditional Chinese
    case 161: return 1253;   // Greek
    case 162: return 1254;   // Turkish
    case 163: return 1258;   // Vietnamese
    case 177: return 1255;   // Hebrew
    case 178: return 1256;   // Arabic
    case 186: return 1257;   // Baltic
    case 204: return 1251;   // Cyrillic
    case 222: return 874;    // Thai
    case 238: return 1250;   // Central European
    case 255: return 437;    // OEM: the DOS code page of a US system
    default: return std::nullopt;
    }
}

}   // namespace language
