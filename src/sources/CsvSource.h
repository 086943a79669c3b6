#pragma once

#include "SourceImport.h"
#include "SourceReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sources {

// The longest value a delimited record may hold, in characters.
inline constexpr qsizetype maxValueLength = qsizetype{64} * 1024;

// The separator that the text of txtSeperator stands for: every "{TAB}" becomes a tab, then
// every "{CR}" a carriage return (both case-sensitive); everything else stands for itself.
QString resolveSeparator(const QString &text);

// Cuts delimited text into records and fields, RFC 4180 style on top of any separator: a
// record ends at CR LF, CR or LF; fields are cut at every occurrence of the separator (an empty
// separator leaves the whole record as field 0). A field that starts with a double quote runs
// to the next lone double quote and may hold the separator, line breaks and "" for one quote;
// the quotes are not part of the value. Anything else stays as written: no trimming, and a
// quote inside an unquoted field is kept. An empty line is a record without fields.
// A stray quote: a quoted value that runs over a line end and then is never closed, grows past
// maxValueLength, or is closed by a quote that is not followed by a separator or a line end,
// was opened by mistake.
// Its line is read again from that quote as plain text (the quote kept) and noted in
// strayQuoteLines(); the lines after it are read as usual.
// Text is fed in pieces of any size; records come out as soon as they are complete.
class RecordParser
{
public:
    // fields: the record's fields; line: the number of the line it starts on, from 1.
    using Sink = std::function<bool(const QStringList &fields, qint64 line)>;   // false: stop

    explicit RecordParser(QString separator);

    // A record over maxLineLength characters or a value over maxValueLength is an error.
    // Returns false in `more` once the sink said stop.
    mm::Result<void> feed(QStringView text, const Sink &sink, bool *more);
    mm::Result<void> finish(const Sink &sink);

    // The lines whose stray quote was read as plain text, in file order.
    const QList<qint64> &strayQuoteLines() const { return m_strayQuoteLines; }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterQuoted };

    // Where the quoted value being read began, kept until it ends well.
    struct QuoteStart {
        QStringList fields;
        qsizetype recordLength = 0;
        qint64 line = 0;
        QString raw;   // the text read since the quote, the quote included
        bool crossedLine = false;
    };

    // Handles all of `text` (with what a stray quote gives back to read again) and keeps what
    // it did not use in m_pending.
    mm::Result<void> runAll(QString text, bool final, const Sink &sink, bool *more);
    // Handles `text`; returns how far it got. Unless `final`, it stops early before a
    // separator or a line end that may go on in the next piece. After a stray quote it stops
    // with the text to read again in m_replay.
    mm::Result<qsizetype> run(QStringView text, bool final, const Sink &sink, bool *more);
    // A quoted value that ran over a line end and grew past maxValueLength: no value is that
    // long, the quote was a stray one.
    bool straysTooFar() const;
    void strayQuote();
    mm::Result<void> append(QChar c);
    void endField();
    bool endRecord(const Sink &sink);

    QString m_separator;
    QString m_pending;   // the end of the last piece, kept until the next one decides it
    State m_state = State::FieldStart;
    QStringList m_fields;
    QString m_field;
    qsizetype m_recordLength = 0;
    qint64 m_line = 1;
    qint64 m_recordLine = 1;
    std::optional<QuoteStart> m_quote;
    QString m_replay;
    QList<qint64> m_strayQuoteLines;
};

// Cuts one line into fields as the record parser does; a quote left open runs to the end.
QStringList splitFields(const QString &line, const QString &separator);

// Reads every record of the delimited text file at `path` (decoded as contacts::TextFileReader
// says) until `sink` returns false. Errors name the file and the line. `notes`, unless null,
// gets a text for bytes that were replaced and one for each stray quote.
mm::Result<void> readRecords(const QString &path, const QString &separator, const RecordParser::Sink &sink,
                             QStringList *notes = nullptr);

// Reads the records of a delimited text file: every record after the first, cut with the
// separator that `separatorText` stands for. Empty lines are no records. The file has one
// table, whose name is not used. The row number of a record is the line it starts on.
class CsvReader final : public RecordReader
{
public:
    explicit CsvReader(QString separatorText);

    AddressForm addressForm() const override { return AddressForm::Trimmed; }
    QStringList notes() const override { return m_notes; }
    mm::Result<void> read(const QString &path, const QString &table, const Field &address, const QList<Field> &merge,
                          const RecordSink &record) const override;

private:
    QString m_separatorText;
    mutable QStringList m_notes;   // of the last read
};

// What the delimited text panel (picCSV) holds: the chosen file (txtCSVFile), its header line,
// the text of txtSeperator and the fields of the header line (lstCSVFields and ddCSVEmail),
// their names trimmed: "#City#" is the placeholder of " City ".
class CsvPanel
{
public:
    const QString &path() const { return m_path; }
    const QString &headerLine() const { return m_headerLine; }
    const QString &separatorText() const { return m_separatorText; }
    const QList<Field> &fields() const { return m_fields; }

    // "Browse..." after the user chose `path`: reads the header line and rebuilds the fields.
    // A file that cannot be read or is empty changes nothing; the error says why.
    mm::Result<void> browse(const QString &path);

    // The text of txtSeperator changed (typed, or "{TAB}" / "{CR}" from the two labels).
    // Returns whether the fields were rebuilt: only while a header line is held. The dialog
    // then refills both lists, with nothing chosen or selected.
    bool setSeparatorText(const QString &text);

    // "Import": the address is field choice.emailField of every record after the first.
    ImportOutcome import(const ImportChoice &choice, MergeResultModel &list) const;

private:
    void createColumns();

    QString m_path;
    QString m_headerLine;
    QString m_separatorText = QStringLiteral(",");
    QList<Field> m_fields;
};

}   // namespace sources
