#include "HtmlText.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

struct NamedReference {
    std::string_view name;
    const char *utf8;   // one or two characters
};

// Every named character reference of HTML5, sorted by name.
constexpr NamedReference namedReferences[] = {
#include "HtmlEntities.inc"
};
static_assert(std::is_sorted(std::begin(namedReferences), std::end(namedReferences),
                             [](const NamedReference &a, const NamedReference &b) { return a.name < b.name; }));

// Browsers read numeric references 128 to 159 as Windows-1252 characters.
constexpr std::array<char32_t, 32> windows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t replacementCharacter = 0xFFFD;

// Elements whose content is never shown.
constexpr QStringView hiddenElements[] = {u"script", u"style", u"title"};
// Elements that a browser sets apart by a margin: a blank line before and after them.
constexpr QStringView paragraphElements[] = {
    u"p", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"ul", u"ol", u"dl", u"table", u"blockquote", u"pre", u"figure",
};
// Other elements that start and end on a line of their own.
constexpr QStringView blockElements[] = {
    u"div",     u"li",     u"tr",     u"dt",  u"dd",   u"hr",    u"address", u"center",  u"section",
    u"article", u"header", u"footer", u"nav", u"main", u"aside", u"form",    u"caption",
};

bool contains(const auto &names, QStringView name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

std::optional<QString> namedReference(QStringView name)
{
    if (name.size() > 40 || !std::all_of(name.begin(), name.end(), isAsciiLetterOrDigit))
        return std::nullopt;
    const std::string key = name.toLatin1().toStdString();
    const auto found = std::lower_bound(
        std::begin(namedReferences), std::end(namedReferences), key,
        [](const NamedReference &entry, const std::string &wanted) { return entry.name < wanted; });
    if (found == std::end(namedReferences) || found->name != key)
        return std::nullopt;
    return QString::fromUtf8(found->utf8);
}

// "65" or "x41" (the text between "&#" and ";").
std::optional<char32_t> numericReference(QStringView number)
{
    const bool hex = number.startsWith(u'x') || number.startsWith(u'X');
    const QStringView digits = hex ? number.sliced(1) : number;
    const auto isDigit = [hex](QChar c) {
        return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    };
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return replacementCharacter;
    if (value >= 0x80 && value <= 0x9F)
        return windows1252[value - 0x80];
    return char32_t(value);
}

// Decodes the character references of a run of text; unknown ones stay as written.
QString decodeReferences(QStringView text)
{
    QString decoded;
    decoded.reserve(text.size());
    qsizetype copied = 0;   // text before this position is in `decoded`
    for (qsizetype amp = text.indexOf(u'&'); amp >= 0; amp = text.indexOf(u'&', amp + 1)) {
        const qsizetype semicolon = text.indexOf(u';', amp + 1);
        if (semicolon <= amp + 1 || semicolon - amp > 32)
            continue;
        const QStringView name = text.sliced(amp + 1, semicolon - amp - 1);
        std::optional<QString> characters;
        if (name.startsWith(u'#')) {
            if (const auto codePoint = numericReference(name.sliced(1)))
                characters = QString::fromUcs4(&*codePoint, 1);
        } else {
            characters = namedReference(name);
        }
        if (!characters)
            continue;
        decoded += text.sliced(copied, amp - copied);
        decoded += *characters;
        copied = semicolon + 1;
        amp = semicolon;
    }
    decoded += text.sliced(copied);
    return decoded;
}

// The visible text: white space collapsed outside <pre>, line breaks where the markup asks.
class TextCollector
{
public:
    // Runs of text are added whole; outside <pre> white space only marks where a space goes.
    void addText(QStringView text, bool preformatted)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool skipped = preformatted ? text[i] == u'\r' : isHtmlSpace(text[i]);
            if (!skipped)
                continue;
            addRun(text.sliced(start, i - start));
            start = i + 1;
            if (!preformatted)
                m_pendingSpace = true;
        }
        addRun(text.sliced(start));
    }

    void lineBreak()
    {
        m_text += u'\n';
        m_pendingSpace = false;
    }

    // Starts a new line unless the text is at the start of one.
    void blockBoundary()
    {
        if (!m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text += u'\n';
        m_pendingSpace = false;
    }

    // Leaves one blank line unless the text is at its start or already after one.
    void paragraphBoundary()
    {
        blockBoundary();
        if (!m_text.isEmpty() && !m_text.endsWith(u"\n\n"_s))
            m_text += u'\n';
    }

    void wordBoundary() { m_pendingSpace = true; }

    void reserve(qsizetype size) { m_text.reserve(size); }

    QString result() const
    {
        QString text = m_text;
        text.replace(QChar(0xA0), u' ');
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        return text;
    }

private:
    void addRun(QStringView run)
    {
        if (run.isEmpty())
            return;
        if (m_pendingSpace && !m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text += u' ';
        m_pendingSpace = false;
        m_text += run;
    }

    QString m_text;
    bool m_pendingSpace = false;
};

struct Tag {
    QString name;   // lower case; empty for a comment, <!DOCTYPE> or <?xml?>
    bool closing = false;
    qsizetype end = 0;   // just after the '>'
};

// The tag that starts at html[pos] == '<'; nothing when that '<' is ordinary text.
std::optional<Tag> readTag(const QString &html, qsizetype pos)
{
    const qsizetype size = html.size();
    if (QStringView(html).sliced(pos).startsWith(u"<!--")) {
        const qsizetype close = html.indexOf(u"-->"_s, pos + 4);
        return Tag{{}, false, close < 0 ? size : close + 3};
    }
    qsizetype i = pos + 1;
    const bool closing = i < size && html[i] == u'/';
    if (closing)
        ++i;
    const bool declaration = !closing && i < size && (html[i] == u'!' || html[i] == u'?');
    if (!declaration && !(i < size && isAsciiLetter(html[i])))
        return std::nullopt;
    const qsizetype nameStart = i;
    while (i < size && isAsciiLetterOrDigit(html[i]))
        ++i;
    Tag tag{html.sliced(nameStart, i - nameStart).toLower(), closing, size};
    QChar quote;
    for (; i < size; ++i) {
        if (!quote.isNull()) {
            if (html[i] == quote)
                quote = QChar();
        } else if (html[i] == u'"' || html[i] == u'\'') {
            quote = html[i];
        } else if (html[i] == u'>') {
            tag.end = i + 1;
            break;
        }
    }
    return tag;   // an unclosed tag runs to the end, as in a browser
}

// The position after the closing tag of a hidden element whose content starts at pos.
qsizetype skipHiddenContent(const QString &html, const QString &name, qsizetype pos)
{
    const qsizetype close = html.indexOf(u"</"_s + name, pos, Qt::CaseInsensitive);
    if (close < 0)
        return html.size();
    const qsizetype end = html.indexOf(u'>', close);
    return end < 0 ? html.size() : end + 1;
}

}   // namespace

QString htmlToPlainText(const QString &html)
{
    TextCollector text;
    text.reserve(html.size());
    int preDepth = 0;
    qsizetype pos = 0;
    while (pos < html.size()) {
        const qsizetype lt = html.indexOf(u'<', pos);
        const qsizetype textEnd = lt < 0 ? html.size() : lt;
        const QStringView run = QStringView(html).sliced(pos, textEnd - pos);
        if (run.contains(u'&'))
            text.addText(decodeReferences(run), preDepth > 0);
        else
            text.addText(run, preDepth > 0);
        if (lt < 0)
            break;
        const std::optional<Tag> tag = readTag(html, lt);
        if (!tag) {
            text.addText(u"<", preDepth > 0);
            pos = lt + 1;
            continue;
        }
        pos = tag->end;
        if (contains(hiddenElements, tag->name)) {
            if (!tag->closing)
                pos = skipHiddenContent(html, tag->name, pos);
        } else if (tag->name == u"br") {
            text.lineBreak();
        } else if (contains(paragraphElements, tag->name)) {
            if (tag->name == u"pre")
                preDepth = std::max(0, preDepth + (tag->closing ? -1 : 1));
            text.paragraphBoundary();
        } else if (contains(blockElements, tag->name)) {
            text.blockBoundary();
        } else if (tag->closing && (tag->name == u"td" || tag->name == u"th")) {
            text.wordBoundary();
        }
    }
    return text.result();
}

}   // namespace host::local
