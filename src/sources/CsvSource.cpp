#include "CsvSource.h"

#include "host/TextUtil.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace sources {

QString resolveSeparator(const QString &text)
{
    QString separator = text;
    separator.replace(u"{TAB}"_s, u"\t"_s);
    separator.replace(u"{CR}"_s, u"\r"_s);
    return separator;
}

QStringList splitFields(const QString &line, const QString &separator)
{
    if (line.isEmpty())
        return {};
    if (separator.isEmpty())
        return {line};
    return line.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

mm::Result<QStringList> readTextLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mm::ResultError{u"The file %1 could not be opened: %2"_s.arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return mm::ResultError{u"The file %1 could not be read: %2"_s.arg(path, file.errorString())};
    if (bytes.contains('\0'))
        return mm::ResultError{u"The file %1 is not a text file: it holds binary data."_s.arg(path)};
    mm::Result<QString> text = host::decodeDataFile(bytes);
    if (!text)
        return mm::ResultError{u"The file %1 could not be read: %2"_s.arg(path, text.error())};
    return host::splitLines(*text);
}

CsvReader::CsvReader(QString separatorText) : m_separatorText(std::move(separatorText)) {}

mm::Result<void> CsvReader::read(const QString &path, const QString &, const Field &address,
                                 const QList<Field> &merge, const RecordSink &record) const
{
    const mm::Result<QStringList> lines = readTextLines(path);
    if (!lines)
        return mm::ResultError{lines.error()};
    const QString separator = resolveSeparator(m_separatorText);
    QStringList values;
    for (qsizetype n = 1; n < lines->size(); ++n) {
        const QStringList line = splitFields(lines->at(n), separator);
        values.clear();
        values.append(line.value(address.column));
        for (const Field &field : merge)
            values.append(line.value(field.column));
        record(values);
    }
    return {};
}

mm::Result<void> CsvPanel::browse(const QString &path)
{
    const mm::Result<QStringList> lines = readTextLines(path);
    if (!lines)
        return mm::ResultError{lines.error()};
    if (lines->isEmpty())
        return mm::ResultError{u"The file %1 is empty: it has no header line naming the fields."_s.arg(path)};
    m_path = path;
    m_headerLine = lines->first();
    createColumns();
    return {};
}

bool CsvPanel::setSeparatorText(const QString &text)
{
    m_separatorText = text;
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
    for (qsizetype i = 0; i < names.size(); ++i)
        m_fields.append(Field{names.at(i), int(i)});
}

} // namespace sources
