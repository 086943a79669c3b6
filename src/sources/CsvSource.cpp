/*
 * Cuts delimited text into records with a state machine that can stop anywhere and go on with the
 * next piece, and builds a file reader and the panel's state on it. feed() and finish() go through
 * runAll(), which repeats run() when a stray quote has put text back; endRecord() hands complete
 * records to the sink. finish() must follow the last piece, since a last record without a line end
 * is held until then. readRecords() feeds the parser from a decoded file, CsvReader drops the
 * header record, and CsvPanel cuts the header line into fields.
 */
#include "CsvSource.h"

#include "contacts/TextFileReader.h"
#include "language/Language.h"

#include <QDir>

#include <optional>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {

QString resolveSeparator(const QString &text)
{
    QString separator = text;
    separator.replace(u"{TAB}"_s, u"\t"_s);
    separator.replace(u"{CR}"_s, u"\r"_s);
    return separator;
}

RecordParser::RecordParser(QString separator) : m_separator(std::move(separator)) {}

mm::Result<void> RecordParser::feed(QStringView text, const Sink &sink, bool *more)
{
    // The kept end of the last piece goes in front of the new one, so that a mark cut in two is
    // seen whole. With the separator "||" and the pieces "a|" and "|b", the first "|" waits in
    // m_pending and this call sees "||b".
    QString buffer = std::exchange(m_pending, QString());
    buffer.append(text);
    return runAll(std::move(buffer), false, sink, more);
}

mm::Result<void> RecordParser::finish(const Sink &sink)
{
    bool more = true;
    // With final set, nothing is held back: a CR at the end is a line end, and part of a separator
    // is plain text.
    if (mm::Result<void> ran = runAll(std::exchange(m_pending, QString()), true, sink, &more); !ran || !more)
        return ran;
    if (m_state == State::Quoted) {   // the quote is never closed
        strayQuote();
        if (mm::Result<void> ran = runAll(std::exchange(m_replay, QString()), true, sink, &more); !ran || !more)
            return ran;
    }
    // The length counts quotes and separators too, so a last line of just "" still comes out as
    // one empty field. Text that ends with a line end has length 0 here and gives no extra record.
    if (m_recordLength > 0)
        endRecord(sink);
    return {};
}

mm::Result<void> RecordParser::runAll(QString text, bool final, const Sink &sink, bool *more)
{
    for (;;) {
        const mm::Result<qsizetype> used = run(text, final, sink, more);
        if (!used)
            return mm::ResultError{used.error()};
        // An empty m_replay means no stray quote turned up: run() calls strayQuote() only for a
        // value that crossed a line end, so there is text to give back then.
        if (m_replay.isEmpty() || !*more) {
            m_pending = text.mid(*used);
            return {};
        }
        // The text given back goes before the part run() had not reached, which restores the
        // file's order. Each stray quote itself is used up for good, so the loop comes to an end.
        text = std::exchange(m_replay, QString()) + text.sliced(*used);
    }
}

bool RecordParser::straysTooFar() const
{
    // A full field shows that the value limit was reached. With a shorter field it was the record
    // limit that failed, and that stays an error, as does a value too long on a single line.
    return m_quote && m_quote->crossedLine && m_field.size() == maxValueLength;
}

// Takes the parser back to just after the opening quote, with that quote as the first character of
// an unquoted field. For a,"b then a line c,d and the end of the file, the fields go back to a,
// the length to 3, and the text from b on is read again: the records are a and "b, then c and d.
// m_recordLine needs no reset, since no record ends inside quotes.
void RecordParser::strayQuote()
{
    m_replay = m_quote->raw.mid(1);
    m_fields = std::move(m_quote->fields);
    m_recordLength = m_quote->recordLength + 1;
    m_line = m_quote->line;
    m_field = u"\""_s;
    m_state = State::Unquoted;
    m_strayQuoteLines.append(m_quote->line);
    m_quote.reset();
}

mm::Result<qsizetype> RecordParser::run(QStringView text, bool final, const Sink &sink, bool *more)
{
    *more = true;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (m_state == State::Quoted) {
            if (c == u'"') {
                m_state = State::QuoteInQuoted;
                ++m_recordLength;
                m_quote->raw.append(c);
                ++i;
                continue;
            }
            if (c == u'\r' && i + 1 == size && !final)
                return i;   // a LF may follow in the next piece
            // CR LF counts as one line, at its LF; a CR with a LF behind it is passed over here.
            if (c == u'\n' || (c == u'\r' && (i + 1 == size || text[i + 1] != u'\n'))) {
                ++m_line;
                m_quote->crossedLine = true;
            }
            if (mm::Result<void> added = append(c); !added) {
                if (!straysTooFar())
                    return mm::ResultError{added.error()};
                // The refused character is not in raw yet, so it stays in the unread text and
                // follows the replay. Adding it to raw before append() would read it twice.
                strayQuote();
                return i;
            }
            m_quote->raw.append(c);
            ++i;
            continue;
        }
        if (m_state == State::QuoteInQuoted) {
            if (c == u'"') {   // "" inside quotes: one quotation mark
                if (mm::Result<void> added = append(c); !added) {
                    if (!straysTooFar())
                        return mm::ResultError{added.error()};
                    strayQuote();
                    return i;
                }
                m_quote->raw.append(c);
                m_state = State::Quoted;
                ++i;
                continue;
            }
            // The quote before this character closed the value. The character itself is still to
            // be handled, so control goes on below.
            m_state = State::AfterQuoted;
        }
        const bool separatorHere = !m_separator.isEmpty() && text.sliced(i).startsWith(m_separator);
        // While m_quote is set, the closing quote has not been judged yet; a return for a
        // half-seen separator comes back to this test with the next piece.
        if (m_state == State::AfterQuoted && m_quote) {
            if (m_quote->crossedLine && c != u'\r' && c != u'\n' && !separatorHere) {
                if (!final && text.size() - i < m_separator.size()
                    && QStringView(m_separator).startsWith(text.sliced(i)))
                    return i;   // the separator may go on in the next piece
                strayQuote();
                return i;
            }
            // The quote ended well, so the way back is given up. On a single line, text after the
            // closing quote joins the value: "ab"c gives abc.
            m_quote.reset();
        }
        if (c == u'\r' || c == u'\n') {
            qsizetype end = i + 1;
            if (c == u'\r') {
                if (end == size && !final)
                    return i;
                if (end < size && text[end] == u'\n')
                    ++end;
            }
            // Must come before endRecord(), which takes m_line as the starting line of the next
            // record.
            ++m_line;
            i = end;
            if (!endRecord(sink)) {
                *more = false;
                return i;
            }
            continue;
        }
        if (!m_separator.isEmpty()) {
            const QStringView rest = text.sliced(i);
            if (rest.startsWith(m_separator)) {
                endField();
                m_recordLength += m_separator.size();
                m_state = State::FieldStart;
                i += m_separator.size();
                continue;
            }
            if (!final && rest.size() < m_separator.size() && QStringView(m_separator).startsWith(rest))
                return i;   // the separator may go on in the next piece
        }
        if (m_state == State::FieldStart && c == u'"') {
            // Saved before the quote is counted; strayQuote() adds that 1 itself.
            m_quote = QuoteStart{m_fields, m_recordLength, m_line, QString(c), false};
            m_state = State::Quoted;
            ++m_recordLength;
            ++i;
            continue;
        }
        // Text after a closing quote is kept as written, as is a quote inside an unquoted value.
        if (mm::Result<void> added = append(c); !added)
            return mm::ResultError{added.error()};
        m_state = State::Unquoted;
        ++i;
    }
    return size;
}

// Tests both limits before storing: a value may have exactly 65536 characters, and the next one is
// refused. The errors name the line the record starts on, not the line reached.
mm::Result<void> RecordParser::append(QChar c)
{
    if (++m_recordLength > contacts::maxLineLength) {
        return mm::ResultError{
            LangText(Text::CsvRecordTooLong,
                     QStringList{QString::number(m_recordLine), QString::number(contacts::maxLineLength)})};
    }
    if (m_field.size() == maxValueLength) {
        return mm::ResultError{LangText(Text::CsvValueTooLong,
                                        QStringList{QString::number(m_recordLine), QString::number(maxValueLength)})};
    }
    m_field.append(c);
    return {};
}

void RecordParser::endField()
{
    m_fields.append(std::exchange(m_field, QString()));
}

bool RecordParser::endRecord(const Sink &sink)
{
    // An empty line has length 0 and stays a record without fields, while a line holding only a
    // one-character separator gives two empty fields.
    if (m_recordLength > 0 || !m_fields.isEmpty())
        endField();
    const bool more = sink(m_fields, m_recordLine);
    m_fields.clear();
    m_recordLength = 0;
    m_recordLine = m_line;
    m_state = State::FieldStart;
    m_quote.reset();
    return more;
}

QStringList splitFields(const QString &line, const QString &separator)
{
    RecordParser parser(separator);
    QStringList fields;
    bool found = false;
    const RecordParser::Sink first = [&](const QStringList &record, qint64) {
        fields = record;
        found = true;
        return false;
    };
    bool more = true;
    // A line without a line end leaves its record open, and finish() completes it. Once a record
    // was found, finish() must not run, as it could send the rest of the text and overwrite the
    // fields. After an error the list is empty.
    if (parser.feed(line, first, &more) && !found)
        static_cast<void>(parser.finish(first));
    return fields;
}

mm::Result<void> readRecords(const QString &path, const QString &separator, const RecordParser::Sink &sink,
                             QStringList *notes)
{
    const auto failed = [&](const QString &why) {
        return mm::ResultError{LangText(Text::CsvCannotRead, QStringList{QDir::toNativeSeparators(path), why})};
    };
    contacts::TextFileReader reader;
    if (mm::Result<void> opened = reader.open(path); !opened)
        return opened;
    RecordParser parser(separator);
    for (;;) {
        const mm::Result<QString> piece = reader.read();
        if (!piece)
            return mm::ResultError{piece.error()};
        if (piece->isEmpty())
            break;
        bool more = true;
        if (const mm::Result<void> fed = parser.feed(*piece, sink, &more); !fed)
            return failed(fed.error());
        // The sink has what it wanted; the rest of the file is not read and no notes are made.
        if (!more)
            return {};
    }
    if (const mm::Result<void> done = parser.finish(sink); !done)
        return failed(done.error());
    // Collected after finish(), which can still find a stray quote at the end of the file.
    if (notes) {
        QStringList lines;
        for (const qint64 line : reader.replacedLines())
            lines.append(QString::number(line));
        if (reader.replacedBytes() > 0)
            notes->append(LangText(Text::CsvBytesReplaced,
                                   QStringList{QString::number(reader.replacedBytes()), lines.join(u", "_s)}));
        for (const qint64 line : parser.strayQuoteLines())
            notes->append(LangText(Text::CsvStrayQuote, QString::number(line)));
    }
    return {};
}

CsvReader::CsvReader(QString separatorText) : m_separatorText(std::move(separatorText)) {}

mm::Result<void> CsvReader::read(const QString &path, const QString &, const Field &address, const QList<Field> &merge,
                                 const RecordSink &record) const
{
    bool header = true;
    QStringList values;
    m_notes.clear();
    return readRecords(
        path, resolveSeparator(m_separatorText),
        [&](const QStringList &fields, qint64 line) {
            // The exchange stands first so that the first record uses up the header flag even when
            // it is empty.
            if (std::exchange(header, false) || fields.isEmpty())
                return true;
            values.clear();
            // value() gives empty text for a column the record lacks: in a record of two fields,
            // column 2 reads as empty.
            values.append(fields.value(address.column));
            for (const Field &field : merge)
                values.append(fields.value(field.column));
            record(line, values);
            return true;
        },
        &m_notes);
}

mm::Result<void> CsvPanel::browse(const QString &path)
{
    std::optional<QString> header;
    mm::Result<void> read = contacts::readLines(path, [&](const QString &line, qint64) {
        header = line;
        return false;
    });
    if (!read)
        return read;
    if (!header)
        return mm::ResultError{LangText(Text::CsvNoHeaderLine, QStringList{path})};
    // Set only after both checks, so a failed choice leaves the earlier file and its fields in
    // place.
    m_path = path;
    m_headerLine = *header;
    createColumns();
    return {};
}

bool CsvPanel::setSeparatorText(const QString &text)
{
    m_separatorText = text;
    // The new text is kept even without a header line; the next browse() cuts with it.
    if (m_headerLine.isEmpty())
        return false;
    createColumns();
    return true;
}

ImportOutcome CsvPanel::import(const ImportChoice &choice, MergeResultModel &list) const
{
    return runImport(CsvReader(m_separatorText), m_path, {}, m_fields, choice, list);
}

void CsvPanel::createColumns()
{
    m_fields.clear();
    const QStringList names = splitFields(m_headerLine, resolveSeparator(m_separatorText));
    // A blank name keeps its place, so the index in m_fields equals the column number that
    // CsvReader looks up.
    for (qsizetype i = 0; i < names.size(); ++i)
        m_fields.append(Field{names.at(i).trimmed(), int(i)});
}

}   // namespace sources
