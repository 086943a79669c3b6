// The Workbook stream of an OLE compound file and the BIFF8 records of its globals and of one
// worksheet. Every read is bounds-checked: the input is any file a user picked.

#include "XlsRecords.h"

#include <QByteArray>
#include <QList>
#include <QSet>

namespace sources {
namespace {

quint16 u16(QByteArrayView data, qsizetype at)
{
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}

quint32 u32(QByteArrayView data, qsizetype at)
{
    return quint32(u16(data, at)) | quint32(u16(data, at + 2)) << 16;
}

// An OLE compound file (MS-CFB): sectors chained by the allocation table, small streams in the
// mini stream. Damage anywhere gives empty streams.
class CompoundFile
{
public:
    explicit CompoundFile(QByteArrayView file) : m_file(file) { m_valid = readHeader(); }

    // The stream of the first entry named `name` (case-insensitively); empty if there is none or
    // it is damaged.
    QByteArray stream(QStringView name) const
    {
        if (!m_valid)
            return {};
        for (qsizetype at = 0; at + entrySize <= m_directory.size(); at += entrySize) {
            const QByteArrayView entry = QByteArrayView(m_directory).sliced(at, entrySize);
            if (entry[0x42] != streamEntry || entryName(entry).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const quint32 start = u32(entry, 0x74);
            const quint32 size = u32(entry, 0x78);
            if (size < m_miniCutoff)
                return chainBytes(m_miniStream, m_miniFat, miniSectorSize, start, size);
            return chainBytes(m_file, m_fat, m_sectorSize, start, size, 1);
        }
        return {};
    }

private:
    static constexpr qsizetype headerSize = 512;
    static constexpr qsizetype entrySize = 128;
    static constexpr qsizetype miniSectorSize = 64;
    static constexpr char streamEntry = 2;
    static constexpr quint32 lastSector = 0xFFFFFFFA;   // higher numbers end chains or mark special sectors
    static constexpr quint32 endOfChain = 0xFFFFFFFE;

    bool readHeader()
    {
        static constexpr char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (m_file.size() < headerSize || !m_file.startsWith(QByteArrayView(signature, 8)))
            return false;
        const quint16 sectorShift = u16(m_file, 0x1E);
        if ((sectorShift != 9 && sectorShift != 12) || u16(m_file, 0x20) != 6)
            return false;
        m_sectorSize = qsizetype(1) << sectorShift;
        m_miniCutoff = u32(m_file, 0x38);
        if (!readFat())
            return false;
        // The directory and the mini stream may end short of whole sectors: read all of them.
        m_directory = chainBytes(m_file, m_fat, m_sectorSize, u32(m_file, 0x30), m_file.size(), 1);
        if (m_directory.size() < entrySize)
            return false;
        const QByteArray miniFat = chainBytes(m_file, m_fat, m_sectorSize, u32(m_file, 0x3C), m_file.size(), 1);
        for (qsizetype at = 0; at + 4 <= miniFat.size(); at += 4)
            m_miniFat.append(u32(miniFat, at));
        const QByteArrayView root = QByteArrayView(m_directory).first(entrySize);
        m_miniStream = chainBytes(m_file, m_fat, m_sectorSize, u32(root, 0x74), u32(root, 0x78), 1);
        return true;
    }

    // The allocation table: its sectors are listed in the header and then in a chain of DIFAT
    // sectors, each ending with the number of the next.
    bool readFat()
    {
        QList<quint32> fatSectors;
        for (qsizetype at = 0x4C; at < headerSize; at += 4)
            fatSectors.append(u32(m_file, at));
        quint32 difat = u32(m_file, 0x44);
        for (qsizetype steps = 0; difat <= lastSector; ++steps) {
            const QByteArrayView sector = sectorOf(m_file, m_sectorSize, difat, 1);
            if (sector.isEmpty() || steps > sectorCount())
                return false;
            for (qsizetype at = 0; at + 4 < sector.size(); at += 4)
                fatSectors.append(u32(sector, at));
            difat = u32(sector, sector.size() - 4);
        }
        // Entries for sectors past the end of the file are of no use: the table stops there.
        const qsizetype count = qMin<qsizetype>(u32(m_file, 0x2C), fatSectors.size());
        for (qsizetype i = 0; i < count && m_fat.size() < sectorCount(); ++i) {
            const QByteArrayView sector = sectorOf(m_file, m_sectorSize, fatSectors.at(i), 1);
            if (sector.isEmpty())
                return false;
            for (qsizetype at = 0; at + 4 <= sector.size(); at += 4)
                m_fat.append(u32(sector, at));
        }
        return !m_fat.isEmpty();
    }

    qsizetype sectorCount() const { return m_file.size() / m_sectorSize; }

    // Sector `n` of `source`, whose sectors start after `skip` of them (the header's place in
    // the file); empty when it lies outside.
    static QByteArrayView sectorOf(QByteArrayView source, qsizetype size, quint32 n, qsizetype skip)
    {
        const qsizetype at = (qsizetype(n) + skip) * size;
        if (n > lastSector || at + size > source.size())
            return {};
        return source.sliced(at, size);
    }

    // Up to `size` bytes of the chain from `start`; empty when the chain leaves the table or the
    // source, or loops. A chain visits each sector of the source at most once, so it is never
    // longer than the source.
    static QByteArray chainBytes(QByteArrayView source, const QList<quint32> &table, qsizetype sectorSize,
                                 quint32 start, qsizetype size, qsizetype skip = 0)
    {
        size = qMin(size, source.size());
        const qsizetype maxSteps = qMin(table.size(), source.size() / sectorSize);
        QByteArray bytes;
        quint32 n = start;
        for (qsizetype steps = 0; n != endOfChain && bytes.size() < size; ++steps) {
            const QByteArrayView sector = sectorOf(source, sectorSize, n, skip);
            if (sector.isEmpty() || n >= quint32(table.size()) || steps >= maxSteps)
                return {};
            bytes.append(sector.first(qMin(sectorSize, size - bytes.size())));
            n = table.at(n);
        }
        return bytes;
    }

    static QString entryName(QByteArrayView entry)
    {
        const qsizetype length = qMin<qsizetype>(u16(entry, 0x40) / 2, 32);
        QString name;
        for (qsizetype i = 0; i < length && u16(entry, 2 * i) != 0; ++i)
            name.append(QChar(u16(entry, 2 * i)));
        return name;
    }

    QByteArrayView m_file;
    bool m_valid = false;
    qsizetype m_sectorSize = 512;
    quint32 m_miniCutoff = 4096;
    QList<quint32> m_fat;
    QList<quint32> m_miniFat;
    QByteArray m_directory;
    QByteArray m_miniStream;
};

// The records of a BIFF stream from an offset: a type and a length, then the data.
class Records
{
public:
    Records(QByteArrayView stream, qsizetype at) : m_stream(stream), m_at(at) {}

    // False at the end of the stream or at a record that does not fit in it.
    bool next()
    {
        if (m_at < 0 || m_at + 4 > m_stream.size())
            return false;
        type = u16(m_stream, m_at);
        const qsizetype length = u16(m_stream, m_at + 2);
        if (m_at + 4 + length > m_stream.size())
            return false;
        data = m_stream.sliced(m_at + 4, length);
        m_at += 4 + length;
        return true;
    }

    quint16 type = 0;
    QByteArrayView data;

private:
    QByteArrayView m_stream;
    qsizetype m_at;
};

enum RecordType : quint16 {
    Formula = 0x0006,
    Eof = 0x000A,
    DateMode = 0x0022,
    BoundSheet = 0x0085,
    MulRk = 0x00BD,
    Xf = 0x00E0,
    Number = 0x0203,
    BoolErr = 0x0205,
    Rk = 0x027E,
    Format = 0x041E,
    Bof = 0x0809,
};

constexpr quint16 biff8 = 0x0600;
constexpr quint16 globalsSubstream = 0x0005;
constexpr quint16 worksheetSubstream = 0x0010;

bool isBof(const Records &record, quint16 kind)
{
    return record.type == Bof && record.data.size() >= 4 && u16(record.data, 0) == biff8 && u16(record.data, 2) == kind;
}

// `count` characters from `at`: one byte each (the low bytes of UTF-16) or, when `wide`, two.
// nullopt when they do not fit.
std::optional<QString> characters(QByteArrayView data, qsizetype at, qsizetype count, bool wide)
{
    if (at + count * (wide ? 2 : 1) > data.size())
        return std::nullopt;
    QString text;
    text.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        text.append(QChar(wide ? u16(data, at + 2 * i) : quint8(data[at + i])));
    return text;
}

// A string with a 16-bit length and its option flags (rich text runs and extended data only
// move the characters further on).
std::optional<QString> unicodeString(QByteArrayView data, qsizetype at)
{
    if (at + 3 > data.size())
        return std::nullopt;
    const qsizetype count = u16(data, at);
    const quint8 flags = quint8(data[at + 2]);
    at += 3 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
    return characters(data, at, count, flags & 0x01);
}

struct Globals {
    QHash<int, QString> formats;
    QList<quint16> xfFormats;         // the format id of each cell style, by its index
    QHash<QString, quint32> sheets;   // the offset of each sheet's BOF
    bool date1904 = false;
};

std::optional<Globals> readGlobals(QByteArrayView stream)
{
    Records record(stream, 0);
    if (!record.next() || !isBof(record, globalsSubstream))
        return std::nullopt;
    Globals globals;
    while (record.next() && record.type != Eof) {
        const QByteArrayView data = record.data;
        if (record.type == Format && data.size() >= 2) {
            if (const std::optional<QString> code = unicodeString(data, 2))
                globals.formats.insert(u16(data, 0), *code);
        } else if (record.type == Xf && data.size() >= 4) {
            globals.xfFormats.append(u16(data, 2));
        } else if (record.type == DateMode && data.size() >= 2) {
            globals.date1904 = u16(data, 0) == 1;
        } else if (record.type == BoundSheet && data.size() >= 8) {
            if (const std::optional<QString> name = characters(data, 8, quint8(data[6]), data[7] & 0x01))
                globals.sheets.insert(*name, u32(data, 0));
        }
    }
    return globals;
}

}   // namespace

XlsSheetRecords XlsSheetRecords::read(QByteArrayView file, const QString &sheet)
{
    const CompoundFile compound(file);
    const QByteArray stream = compound.stream(u"Workbook");
    const std::optional<Globals> globals = readGlobals(stream);
    if (!globals || !globals->sheets.contains(sheet))
        return {};
    Records record(stream, globals->sheets.value(sheet));
    if (!record.next() || !isBof(record, worksheetSubstream))
        return {};

    XlsSheetRecords result;
    result.m_date1904 = globals->date1904;
    QSet<quint16> usedFormats;
    const auto number = [&](quint16 row, quint16 column, quint16 xf) {
        const quint16 id = globals->xfFormats.value(xf, 0);
        if (id == 0)
            return;
        result.m_cells.insert(quint32(row) << 16 | column, XlsCell{XlsCell::Kind::Number, false, id});
        usedFormats.insert(id);
    };
    const auto flag = [&](quint16 row, quint16 column, bool error, bool truth) {
        result.m_cells.insert(quint32(row) << 16 | column,
                              XlsCell{error ? XlsCell::Kind::Error : XlsCell::Kind::Boolean, truth, 0});
    };
    // Charts embedded in the sheet are substreams of their own, from their BOF to their EOF.
    for (int depth = 1; depth > 0 && record.next();) {
        const QByteArrayView data = record.data;
        if (record.type == Bof) {
            ++depth;
        } else if (record.type == Eof) {
            --depth;
        } else if (depth > 1 || data.size() < 6) {
            continue;
        } else if ((record.type == Number && data.size() >= 14) || (record.type == Rk && data.size() >= 10)) {
            number(u16(data, 0), u16(data, 2), u16(data, 4));
        } else if (record.type == MulRk && data.size() >= 12) {
            for (qsizetype i = 0; 4 + 6 * (i + 1) <= data.size() - 2; ++i)
                number(u16(data, 0), quint16(u16(data, 2) + i), u16(data, 4 + 6 * i));
        } else if (record.type == BoolErr && data.size() >= 8) {
            flag(u16(data, 0), u16(data, 2), data[7] != 0, data[6] != 0);
        } else if (record.type == Formula && data.size() >= 14) {
            // A result that is no number is marked by 0xFFFF in its last two bytes; its first
            // byte says what it is: 1 a boolean, 2 an error (strings and empty results follow
            // in other records).
            if (u16(data, 12) != 0xFFFF)
                number(u16(data, 0), u16(data, 2), u16(data, 4));
            else if (data[6] == 1 || data[6] == 2)
                flag(u16(data, 0), u16(data, 2), data[6] == 2, data[8] != 0);
        }
    }
    for (const quint16 id : usedFormats)
        result.m_formats.insert(id, cellFormat(id, globals->formats));
    return result;
}

std::optional<XlsCell> XlsSheetRecords::cell(quint32 row, quint32 column) const
{
    if (row > 0xFFFF || column > 0xFFFF)
        return std::nullopt;
    const auto found = m_cells.constFind(row << 16 | column);
    if (found == m_cells.cend())
        return std::nullopt;
    return *found;
}

}   // namespace sources
