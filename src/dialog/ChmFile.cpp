/*
 * Opens a compiled HTML help file through chmlib and gives out its pages as text and its table of
 * contents as a flat list of topics with levels. Opening reads the system file first, because that
 * yields the start page, the contents path and the code page, then tests the start page and parses
 * the contents. A page's bytes come from read and become text in decodeHtml, where a character set
 * declared in the page goes before the code page of the help file.
 */
#include "ChmFile.h"

#include "host/TextUtil.h"
#include "language/Language.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

#include <chm_lib.h>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {
namespace {

// Larger than any help page or picture; a damaged length field cannot make us allocate more.
constexpr quint64 maxObjectBytes = quint64(64) * 1024 * 1024;

// Object names inside the archive start with a slash, so "index.html" is looked up as
// "/index.html".
QByteArray objectPath(const QString &path)
{
    QByteArray bytes = path.toUtf8();
    if (!bytes.startsWith('/'))
        bytes.prepend('/');
    return bytes;
}

// The declared character set of an HTML text, lower case, from the first 4 KB:
// <meta charset="x">, <meta http-equiv="Content-Type" content="text/html; charset=x"> or
// <?xml encoding="x"?>.
QByteArray declaredCharset(const QByteArray &bytes)
{
    static const QRegularExpression declaration(uR"((?:charset|encoding)\s*=\s*["']?\s*([A-Za-z0-9_.:-]+))"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the declaration can be searched for before the
    // encoding is known.
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(bytes.left(4096)));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

// The Windows code page of a character-set name; 0 for UTF-8, nullopt for a name not known here.
std::optional<int> codePageOfCharset(const QByteArray &name)
{
    static const QHash<QByteArray, int> named = {
        {"utf-8", 0},
        {"utf8", 0},
        // As web browsers do: Latin-1 and ASCII are read as their superset Windows-1252,
        // Latin-5 as Windows-1254.
        {"iso-8859-1", 1252},
        {"latin1", 1252},
        {"us-ascii", 1252},
        {"ascii", 1252},
        {"iso-8859-9", 1254},
        {"latin5", 1254},
        {"shift_jis", 932},
        {"sjis", 932},
        {"gb2312", 936},
        {"gbk", 936},
        {"euc-kr", 949},
        {"ks_c_5601-1987", 949},
        {"big5", 950},
    };
    if (const auto found = named.constFind(name); found != named.cend())
        return *found;
    // "windows-1251" without its prefix gives 1251. "windows-31j" leaves no whole number, fits no
    // other prefix and ends as nullopt.
    for (const char *prefix : {"windows-", "x-cp", "cp"}) {
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        const int number = name.mid(qstrlen(prefix)).toInt(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

QString decodeInCodePage(const QByteArray &bytes, int codePage)
{
    if (codePage == 0) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        return utf8(bytes);
    }
    mm::Result<QString> text = host::decodeCodePage(bytes, codePage);
    if (text)
        return std::move(text).value();
    // Reached when the bytes cannot be decoded in the wanted code page: the caller still gets a
    // text, read as Windows-1252.
    return std::move(host::decodeCodePage(bytes, 1252)).value();
}

// Resolves entities in one pass from left to right, so "&amp;lt;" becomes "&lt;" and is not
// resolved a second time. Names outside the pattern stay as they are.
QString decodeEntities(const QString &text)
{
    static const QRegularExpression entity(u"&(#[0-9]+|#[xX][0-9A-Fa-f]+|amp|lt|gt|quot|apos|nbsp);"_s);
    static const QHash<QString, QString> named = {{u"amp"_s, u"&"_s},   {u"lt"_s, u"<"_s},   {u"gt"_s, u">"_s},
                                                  {u"quot"_s, u"\""_s}, {u"apos"_s, u"'"_s}, {u"nbsp"_s, u"\u00A0"_s}};
    QString result;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &match : entity.globalMatch(text)) {
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const char32_t code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // "#x41" is read as hexadecimal 41 and gives "A". A number too large for 32 bits or a
            // character that is not printable, such as the line feed of "&#10;", becomes U+FFFD.
            result += ok && QChar::isPrint(code) ? QString::fromUcs4(&code, 1) : QString(QChar::ReplacementCharacter);
        } else {
            result += named.value(name);
        }
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

}   // namespace

void ChmFile::Closer::operator()(chmFile *file) const
{
    chm_close(file);
}

ChmFile::ChmFile(QString fileName, chmFile *file) : m_fileName(std::move(fileName)), m_file(file) {}

ChmFile::~ChmFile() = default;

mm::Result<std::unique_ptr<ChmFile>> ChmFile::open(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return mm::ResultError{LangText(Text::HelpFileMissing, QStringList{fileName})};
    chmFile *file = chm_open(QFile::encodeName(fileName).constData());
    if (!file)
        return mm::ResultError{LangText(Text::HelpFileNotChm, QStringList{fileName})};
    std::unique_ptr<ChmFile> help(new ChmFile(fileName, file));
    // Must come before the reads below: it sets m_defaultTopic, m_contentsPath and the code page
    // that readPage decodes with.
    help->readSystem();
    // Only tests that the start page can be read; its bytes are dropped.
    if (!help->read(help->m_defaultTopic))
        return mm::ResultError{LangText(Text::HelpFileNoStartPage, QStringList{fileName})};
    // The contents are optional: without a path, or with a page that cannot be read, the file
    // still opens and no topics are set.
    if (!help->m_contentsPath.isEmpty()) {
        if (const std::optional<QString> contents = help->readPage(help->m_contentsPath))
            help->m_topics = parseContents(*contents);
    }
    return help;
}

// The #SYSTEM file: a 4-byte version, then records of a 16-bit code, a 16-bit length and that
// many bytes. Code 0 names the contents file, 2 the start page, 3 the title, 4 starts with the
// language identifier, 16 is the default font ("Tahoma,8,162": name, size, character set).
void ChmFile::readSystem()
{
    QByteArray title;
    std::optional<int> fontCodePage;
    const QByteArray system = read(u"/#SYSTEM"_s).value_or(QByteArray());
    // Each round moves on by at least 4 bytes, so a record of length 0 cannot stall the loop, and
    // mid cuts a length that runs past the end. A record at 4 with 10 data bytes puts the next one
    // at 18.
    for (qsizetype at = 4; at + 4 <= system.size();) {
        const quint16 code = qFromLittleEndian<quint16>(system.constData() + at);
        const quint16 length = qFromLittleEndian<quint16>(system.constData() + at + 2);
        const QByteArray data = system.mid(at + 4, length);
        at += 4 + length;
        const QByteArray text = data.left(data.indexOf('\0'));   // the whole record when there is no NUL
        switch (code) {
        case 0: m_contentsPath = QString::fromUtf8(text); break;
        case 2: m_defaultTopic = QString::fromUtf8(text); break;
        case 3: title = text; break;
        case 4:
            // Taken from data, not text, since the number's zero bytes would cut text short:
            // 0x0409 is stored as 09 04 00 00.
            if (data.size() >= 4)
                m_lcid = qFromLittleEndian<quint32>(data.constData());
            break;
        case 16: {
            bool ok = false;
            // In "Tahoma,8,162" field 2 is 162. With fewer fields value gives an empty array, ok
            // turns false and the language decides the code page.
            const int charset = text.split(',').value(2).trimmed().toInt(&ok);
            if (ok)
                fontCodePage = language::windowsCodePage(charset);
            break;
        }
        default: break;
        }
    }
    // Waits for the end of the loop because the title record may precede the font and language
    // records its decoding depends on. The font's character set goes before the language.
    m_codePage = fontCodePage.value_or(codePageOfLcid(m_lcid));
    m_title = decodeInCodePage(title, codePage());
    if (m_defaultTopic.isEmpty())
        m_defaultTopic = u"/index.html"_s;
    if (!m_defaultTopic.startsWith(u'/'))
        m_defaultTopic.prepend(u'/');
    // An empty path must stay empty, as open takes it to mean that there are no contents.
    if (!m_contentsPath.isEmpty() && !m_contentsPath.startsWith(u'/'))
        m_contentsPath.prepend(u'/');
}

// Gives nullopt for a missing object, one above the size limit or a short read; an object of
// length 0 gives an empty array instead.
std::optional<QByteArray> ChmFile::read(const QString &path) const
{
    const QByteArray name = objectPath(path);
    chmUnitInfo info{};
    if (chm_resolve_object(m_file.get(), name.constData(), &info) != CHM_RESOLVE_SUCCESS
        || info.length > maxObjectBytes)
        return std::nullopt;
    // Can stay uninitialised because a retrieval that does not fill all of it is refused below.
    QByteArray bytes(qsizetype(info.length), Qt::Uninitialized);
    if (info.length > 0
        && chm_retrieve_object(m_file.get(), &info, reinterpret_cast<unsigned char *>(bytes.data()), 0,
                               LONGINT64(info.length))
            != LONGINT64(info.length)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> ChmFile::readPage(const QString &path) const
{
    const std::optional<QByteArray> bytes = read(path);
    if (!bytes)
        return std::nullopt;
    return decodeHtml(*bytes, codePage());
}

// Tries the low 16 bits before the primary language in the low 10: 0x0404 matches the switch and
// gives 950, while 0x0804 is reduced to 0x04 and gives 936. A language not in the table gets 1252.
int ChmFile::codePageOfLcid(quint32 lcid)
{
    switch (lcid & 0xFFFF) {   // the sub-languages that differ in script
    case 0x0404:
    case 0x0C04:
    case 0x1404: return 950;   // Chinese: Taiwan, Hong Kong, Macao
    case 0x0C1A:
    case 0x1C1A: return 1251;   // Serbian in Cyrillic script
    default: break;
    }
    static const QHash<quint32, int> byPrimaryLanguage = {
        {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x04, 936},  {0x05, 1250}, {0x06, 1252}, {0x07, 1252},
        {0x08, 1253}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252}, {0x0D, 1255}, {0x0E, 1250},
        {0x0F, 1252}, {0x10, 1252}, {0x11, 932},  {0x12, 949},  {0x13, 1252}, {0x14, 1252}, {0x15, 1250},
        {0x16, 1252}, {0x18, 1250}, {0x19, 1251}, {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250}, {0x1D, 1252},
        {0x1E, 874},  {0x1F, 1254}, {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250},
        {0x25, 1257}, {0x26, 1257}, {0x27, 1257}, {0x29, 1256}, {0x2A, 1258}, {0x2D, 1252}, {0x2F, 1251},
        {0x36, 1252}, {0x38, 1252}, {0x3E, 1252}, {0x3F, 1251}, {0x41, 1252}, {0x44, 1251}, {0x56, 1252},
    };
    return byPrimaryLanguage.value(lcid & 0x3FF, 1252);
}

QString ChmFile::decodeHtml(const QByteArray &bytes, int fallbackCodePage)
{
    // A character set that codePageOfCharset does not know counts as undeclared, so the fallback
    // applies.
    const std::optional<int> declared = codePageOfCharset(declaredCharset(bytes));
    return decodeInCodePage(bytes, declared.value_or(fallbackCodePage));
}

// Walks the tags in order with at most one entry open: a sitemap object starts it, its params fill
// it and the closing tag files it. Such an object in the outermost list, with Name "Intro" and
// Local "intro.htm", gives the topic "Intro" with path "/intro.htm" on level 0.
QList<ChmFile::Topic> ChmFile::parseContents(const QString &contents)
{
    static const QRegularExpression tag(uR"(<\s*(/?)\s*(ul|object|param)\b([^>]*)>)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(uR"(\b(name|value|type)\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    QList<Topic> topics;
    int level = -1;   // the first <ul> is the top level
    std::optional<Topic> open;
    for (const QRegularExpressionMatch &match : tag.globalMatch(contents)) {
        const bool closing = !match.captured(1).isEmpty();
        const QString element = match.captured(2).toLower();
        QHash<QString, QString> attributes;
        for (const QRegularExpressionMatch &pair : attribute.globalMatch(match.captured(3))) {
            QString value = pair.captured(2);
            if (value.startsWith(u'"') || value.startsWith(u'\''))
                value = value.mid(1, value.size() - 2);
            attributes.insert(pair.captured(1).toLower(), decodeEntities(value));
        }
        if (element == u"ul") {
            // Surplus closing tags stop at -1, so the next list is the top level again.
            level = closing ? std::max(level - 1, -1) : level + 1;
        } else if (element == u"object") {
            if (!closing && attributes.value(u"type"_s).compare(u"text/sitemap", Qt::CaseInsensitive) == 0) {
                // An object outside any list meets level -1 and is put on level 0.
                open = Topic{{}, {}, std::max(level, 0)};
            } else if (closing && open) {
                // An entry without a name is dropped; one without a local path is kept with an
                // empty path.
                if (!open->name.isEmpty())
                    topics.append(*open);
                open.reset();
            }
        } else if (element == u"param" && open) {
            const QString name = attributes.value(u"name"_s).toLower();
            // The first name wins, whereas a later local path replaces an earlier one.
            if (name == u"name" && open->name.isEmpty())
                open->name = attributes.value(u"value"_s);
            else if (name == u"local")
                open->path = attributes.value(u"value"_s).startsWith(u'/') ? attributes.value(u"value"_s)
                                                                           : u'/' + attributes.value(u"value"_s);
        }
    }
    return topics;
}

}   // namespace dialog
