#include "VCard.h"

#include <QStringDecoder>
#include <QStringList>

#include <climits>
#include <optional>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// A line with its folded continuations joined, and the number of its first physical line.
struct Line {
    QByteArray text;
    int number;
};

// One "group.NAME;param...:value" line, split up; the value is still encoded and escaped.
struct Property {
    QByteArray name;        // upper case, without the group prefix
    QByteArrayList types;   // TYPE values and the bare parameters of 2.1, upper case
    int pref = 0;           // PREF=1..100 of 4.0, lower is preferred; 0 when absent
    bool quotedPrintable = false;
    QByteArray charset;
    QByteArray value;

    // 1 is the most preferred; a property not marked at all comes after every marked one.
    int rank() const
    {
        if (types.contains("PREF"))
            return 1;
        return pref > 0 ? pref : INT_MAX - 1;
    }
};

// A 2.1 quoted-printable value that ends in "=" goes on in the next physical line.
bool endsInSoftBreak(const QByteArray &line)
{
    if (!line.endsWith('='))
        return false;
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

QList<Line> logicalLines(QByteArrayView data, int firstLine)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    QList<Line> lines;
    bool softBreak = false;
    int number = firstLine - 1;
    for (qsizetype start = 0; start < data.size();) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArrayView physical = data.sliced(start, end - start);
        start = end + 1;
        ++number;
        if (physical.endsWith('\r'))
            physical.chop(1);
        if (softBreak) {
            lines.last().text.chop(1);
            lines.last().text += physical;
        } else if (physical.trimmed().isEmpty()) {
            continue;
        } else if ((physical.front() == ' ' || physical.front() == '\t') && !lines.isEmpty()) {
            lines.last().text += physical.sliced(1);
        } else {
            lines.append({physical.toByteArray(), number});
        }
        softBreak = endsInSoftBreak(lines.last().text);
    }
    return lines;
}

bool isName(QByteArrayView text)
{
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
    }
    return !text.isEmpty();
}

QByteArray unquoted(QByteArray text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        return text.mid(1, text.size() - 2);
    return text;
}

// Null when the line is not "name;params:value" (colons and semicolons in quoted
// parameter values do not count).
std::optional<Property> parseProperty(const QByteArray &line)
{
    QByteArrayList head;   // the name, then each parameter
    qsizetype partStart = 0;
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ';' || c == ':')) {
            head.append(line.mid(partStart, i - partStart));
            partStart = i + 1;
            if (c == ':')
                colon = i;
        }
    }
    if (colon < 0)
        return std::nullopt;

    Property property;
    property.value = line.mid(colon + 1);
    const QByteArray qualifiedName = head.takeFirst().trimmed();
    const qsizetype dot = qualifiedName.indexOf('.');   // "item1.EMAIL": a group prefix
    property.name = qualifiedName.mid(dot + 1).toUpper();
    if (!isName(property.name) || (dot >= 0 && !isName(qualifiedName.left(dot))))
        return std::nullopt;

    for (const QByteArray &parameter : std::as_const(head)) {
        const qsizetype equals = parameter.indexOf('=');
        const QByteArray key = parameter.left(equals).trimmed().toUpper();
        const QByteArray value = unquoted(parameter.mid(equals + 1));
        if (equals < 0 && value.toUpper() == "QUOTED-PRINTABLE") {
            property.quotedPrintable = true;
        } else if (equals < 0 || key == "TYPE") {   // 2.1 writes "EMAIL;PREF;INTERNET:"
            for (const QByteArray &type : value.split(','))
                property.types.append(type.trimmed().toUpper());
        } else if (key == "PREF") {
            property.pref = value.toInt();
        } else if (key == "ENCODING") {
            property.quotedPrintable = value.toUpper() == "QUOTED-PRINTABLE";
        } else if (key == "CHARSET") {
            property.charset = value;
        }
    }
    return property;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<QByteArray> decodeQuotedPrintable(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            bytes += text[i];
        } else if (i + 1 < text.size()) {   // a "=" at the very end is a soft break
            const int high = hexDigit(text[i + 1]);
            const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += char(high * 16 + low);
            i += 2;
        }
    }
    return bytes;
}

// The value as text: quoted-printable undone, then decoded from its CHARSET (UTF-8 when none).
mm::Result<QString> decodedValue(const Property &property)
{
    QByteArray bytes = property.value;
    if (property.quotedPrintable) {
        std::optional<QByteArray> decoded = decodeQuotedPrintable(bytes);
        if (!decoded)
            return mm::ResultError{
                u"the quoted-printable value of %1 is broken"_s.arg(QLatin1StringView(property.name))};
        bytes = std::move(*decoded);
    }
    const QByteArray charset = property.charset.isEmpty() ? QByteArray("UTF-8") : property.charset;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return mm::ResultError{u"%1 names the unknown character set %2"_s.arg(QLatin1StringView(property.name),
                                                                              QString::fromLatin1(charset))};
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return mm::ResultError{
            u"the value of %1 is not valid %2"_s.arg(QLatin1StringView(property.name), QString::fromLatin1(charset))};
    return text;
}

// Splits a value at its unescaped ";" and undoes \n \, \; \\ in each component; a backslash
// before any other character is no escape and stays (RFC 6350 defines no other). Joining the
// components with ";" again gives the unescaped value of an unstructured property.
QStringList components(const QString &value)
{
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            if (next == u'n' || next == u'N')
                parts.last() += u'\n';
            else if (next == u',' || next == u';' || next == u'\\')
                parts.last() += next;
            else
                parts.last() += QStringView(value).sliced(i - 1, 2);
        } else if (c == u';') {
            parts.append(QString());
        } else {
            parts.last() += c;
        }
    }
    return parts;
}

// Collects the fields of one card from its lines; the first faulty line spoils the card.
// Only the values the card uses are decoded.
class CardReader
{
public:
    explicit CardReader(int beginLine) : m_beginLine(beginLine) {}

    int beginLine() const { return m_beginLine; }
    void read(const Line &line);
    mm::Result<VCard> result() const
    {
        if (!m_error.isEmpty())
            return mm::ResultError{m_error};
        return m_card;
    }

private:
    void fail(int line, const QString &problem) { m_error = u"line %1: %2"_s.arg(QString::number(line), problem); }

    int m_beginLine;
    VCard m_card;
    int m_emailRank = INT_MAX;
    QString m_error;
};

void CardReader::read(const Line &line)
{
    static const QByteArrayList used{"N", "FN", "EMAIL", "ORG", "TITLE", "UID", "KIND", "X-ADDRESSBOOKSERVER-KIND"};
    if (!m_error.isEmpty())
        return;
    const std::optional<Property> property = parseProperty(line.text);
    if (!property)
        return fail(line.number, u"the line is not of the form name:value"_s);
    const QByteArray &name = property->name;
    if (!used.contains(name) || (name == "EMAIL" && property->rank() >= m_emailRank))
        return;
    const mm::Result<QString> value = decodedValue(*property);
    if (!value)
        return fail(line.number, value.error());

    const QStringList parts = components(*value);
    const QString text = parts.join(u';');
    if (name == "N") {
        m_card.familyName = parts.value(0);
        m_card.givenName = parts.value(1);
    } else if (name == "ORG") {
        m_card.organization = parts.value(0);
    } else if (name == "FN") {
        m_card.formattedName = text;
    } else if (name == "TITLE") {
        m_card.title = text;
    } else if (name == "UID") {
        m_card.uid = text;
    } else if (name == "EMAIL") {
        m_card.email = text;
        m_emailRank = property->rank();
    } else {
        m_card.isGroup = text.trimmed().compare(u"group"_s, Qt::CaseInsensitive) == 0;
    }
}

bool isMarker(const QByteArray &line, const char *marker)
{
    return line.trimmed().compare(marker, Qt::CaseInsensitive) == 0;
}

// A text value as vCard 3.0 and 4.0 write it: \\ \, \; and \n escaped.
QByteArray escaped(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c == u'\\' || c == u',' || c == u';')
            result += u'\\';
        if (c == u'\n')
            result += u"\\n"_s;
        else if (c != u'\r')
            result += c;
    }
    return result.toUtf8();
}

// A line folded at 75 bytes, never inside a UTF-8 character, with CR LF after each piece.
QByteArray folded(const QByteArray &line)
{
    constexpr qsizetype width = 75;
    QByteArray result;
    qsizetype start = 0;
    while (line.size() - start > (start == 0 ? width : width - 1)) {
        qsizetype end = start + (start == 0 ? width : width - 1);
        while (end > start && (uchar(line[end]) & 0xC0) == 0x80)   // a continuation byte
            --end;
        if (start > 0)
            result += ' ';
        result += line.mid(start, end - start) + "\r\n";
        start = end;
    }
    if (start > 0)
        result += ' ';
    return result + line.mid(start) + "\r\n";
}

QString formattedNameOf(const VCard &card)
{
    if (!card.formattedName.trimmed().isEmpty())
        return card.formattedName;
    const QString name = QStringList{card.givenName, card.familyName}.join(u' ').trimmed();
    return name.isEmpty() ? card.email : name;
}

// The lines of the fields the host edits, as `version` writes them; the e-mail address marked
// preferred when `preferEmail` (other addresses stay on the card).
QByteArray managedLines(const VCard &card, const QByteArray &version, bool preferEmail)
{
    QByteArray lines = folded("FN:" + escaped(formattedNameOf(card)));
    lines += folded("N:" + escaped(card.familyName) + ';' + escaped(card.givenName) + ";;;");
    if (!card.email.isEmpty()) {
        const QByteArray marker = !preferEmail ? "" : version == "4.0" ? ";PREF=1" : ",PREF";
        const QByteArray type = version == "4.0" ? "" : ";TYPE=INTERNET";
        lines += folded("EMAIL" + (version == "4.0" ? marker : type + marker) + ':' + escaped(card.email));
    }
    if (!card.organization.isEmpty())
        lines += folded("ORG:" + escaped(card.organization));
    if (!card.title.isEmpty())
        lines += folded("TITLE:" + escaped(card.title));
    return lines;
}

}   // namespace

QList<std::pair<qsizetype, qsizetype>> cardRanges(const QByteArray &data)
{
    QList<std::pair<qsizetype, qsizetype>> cards;
    qsizetype begin = -1;
    for (qsizetype start = 0; start < data.size();) {
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        const QByteArray line = data.mid(start, end - start);
        if (isMarker(line, "BEGIN:VCARD")) {
            begin = start;
        } else if (begin >= 0 && isMarker(line, "END:VCARD")) {
            cards.append({begin, end - begin});
            begin = -1;
        }
        start = end;
    }
    if (begin >= 0)
        cards.append({begin, data.size() - begin});
    return cards;
}

QByteArrayList cardTexts(const QByteArray &data)
{
    QByteArrayList cards;
    for (const auto &[start, length] : cardRanges(data))
        cards.append(data.mid(start, length));
    return cards;
}

QByteArray writeVCard(const VCard &card)
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (!card.uid.isEmpty())
        text += folded("UID:" + escaped(card.uid));
    return text + managedLines(card, "3.0", false) + "END:VCARD\r\n";
}

QByteArray updatedVCard(const QByteArray &cardText, const VCard &card)
{
    static const QByteArrayList replaced{"N", "FN", "ORG", "TITLE"};
    const QList<Line> lines = logicalLines(cardText, 1);
    // The e-mail address the card is read with: the first of the most preferred.
    qsizetype emailLine = -1;
    int emailRank = INT_MAX;
    QByteArray version = "3.0";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<Property> property = parseProperty(lines[i].text);
        if (property && property->name == "EMAIL" && property->rank() < emailRank) {
            emailLine = i;
            emailRank = property->rank();
        } else if (property && property->name == "VERSION") {
            version = property->value.trimmed();
        }
    }
    QByteArray kept;
    bool otherEmails = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<Property> property = parseProperty(lines[i].text);
        if (isMarker(lines[i].text, "END:VCARD") || (property && replaced.contains(property->name)) || i == emailLine)
            continue;
        otherEmails = otherEmails || (property && property->name == "EMAIL");
        kept += lines[i].text + "\r\n";   // as it was, unfolded
    }
    const QByteArray managed = managedLines(card, version, otherEmails);
    // The edited fields go right after BEGIN and VERSION; the rest follows as it was.
    qsizetype insertAt = 0;
    for (int skip = 0; skip < 2; ++skip) {
        const qsizetype lineEnd = kept.indexOf('\n', insertAt);
        const QByteArray line = kept.mid(insertAt, lineEnd - insertAt);
        if (lineEnd < 0 || !(isMarker(line, "BEGIN:VCARD") || line.toUpper().startsWith("VERSION:")))
            break;
        insertAt = lineEnd + 1;
    }
    return kept.insert(insertAt, managed) + "END:VCARD\r\n";
}

std::vector<mm::Result<VCard>> readVCards(const QByteArray &data, int firstLine)
{
    std::vector<mm::Result<VCard>> cards;
    std::optional<CardReader> card;
    int strayLine = 0;   // the first line of a run of lines outside any card; 0: none
    const auto endStrayRun = [&] {
        if (strayLine > 0)
            cards.push_back(mm::ResultError{u"line %1 lies outside BEGIN:VCARD ... END:VCARD"_s.arg(strayLine)});
        strayLine = 0;
    };
    const auto endUnfinishedCard = [&] {
        if (card)
            cards.push_back(
                mm::ResultError{u"the card that begins at line %1 has no END:VCARD"_s.arg(card->beginLine())});
        card.reset();
    };

    for (const Line &line : logicalLines(data, firstLine)) {
        if (isMarker(line.text, "BEGIN:VCARD")) {
            endUnfinishedCard();
            endStrayRun();
            card.emplace(line.number);
        } else if (!card) {
            if (strayLine == 0)
                strayLine = line.number;
        } else if (isMarker(line.text, "END:VCARD")) {
            cards.push_back(card->result());
            card.reset();
        } else {
            card->read(line);
        }
    }
    endUnfinishedCard();
    endStrayRun();
    return cards;
}

void readVCardFile(QIODevice &file, const std::function<void(mm::Result<VCard> &&card)> &card)
{
    QByteArray chunk;   // the lines since the last END:VCARD
    int chunkLine = 1;
    int number = 0;
    bool tooLarge = false;   // the card being read went past the limit: skip to its end
    const auto flush = [&] {
        for (mm::Result<VCard> &read : readVCards(chunk, chunkLine))
            card(std::move(read));
        chunk.clear();
    };
    // Lines are read in pieces of at most 64 KB: readLine(n) reserves n bytes for every line,
    // which for the card limit would cost a large allocation per line.
    constexpr qint64 pieceBytes = qint64{64} * 1024;
    bool lineStart = true;   // the piece begins a line (a long line comes in several pieces)
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(pieceBytes);
        if (line.isEmpty())
            break;
        const bool lineEnd = line.endsWith('\n') || file.atEnd();
        if (lineEnd)
            ++number;
        const bool end = lineStart && isMarker(line, "END:VCARD");
        lineStart = lineEnd;
        if (!tooLarge) {
            chunk += line;
            if (chunk.size() > maxVCardBytes) {
                card(mm::ResultError{u"the card that ends at line %1 or later is larger than %2 MB"_s.arg(
                    QString::number(number), QString::number(maxVCardBytes / (qint64{1024} * 1024)))});
                chunk.clear();
                tooLarge = true;
            }
        }
        if (end) {
            if (!tooLarge)
                flush();
            tooLarge = false;
            chunkLine = number + 1;
        }
    }
    if (!tooLarge)
        flush();
}

}   // namespace host::local
