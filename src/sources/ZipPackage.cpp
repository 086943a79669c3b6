/*
 * Opens a zip archive and hands its XML parts to a caller's parse function. open() must succeed
 * before has() or readXml() is called, as both use the archive it sets up. readXml() unpacks the
 * part through a Part reader; broken XML, too much text or a parser's own fail() is kept there as
 * the failure, which becomes the returned error.
 */
#include "ZipPackage.h"

#include "Workbook.h"

#include "language/Language.h"
#include <QDir>

#include <quazip.h>
#include <quazipfile.h>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {

// Both are defined here, where QuaZip is a complete type, because the unique_ptr member cannot be
// destroyed with the header's forward declaration alone.
ZipPackage::ZipPackage() = default;
ZipPackage::~ZipPackage() = default;

mm::Result<void> ZipPackage::open(const QString &path)
{
    m_path = path;
    m_zip = std::make_unique<QuaZip>(path);
    if (!m_zip->open(QuaZip::mdUnzip))
        return notAWorkbook(path, LangText(Text::DetailNotZip));
    return {};
}

bool ZipPackage::has(const QString &part) const
{
    return m_zip->setCurrentFile(part, QuaZip::csSensitive);
}

bool ZipPackage::Part::next()
{
    if (!m_failure.isEmpty() || xml.atEnd())
        return false;
    xml.readNext();
    if (xml.hasError()) {
        if (m_failure.isEmpty())
            m_failure = xml.errorString();
        return false;
    }
    if (xml.characterOffset() > maxPartCharacters) {
        m_failure = LangText(Text::DetailPartTooLarge, QString::number(maxPartCharacters / (qint64{1024} * 1024)));
        return false;
    }
    return !xml.atEnd();
}

bool ZipPackage::Part::elementText(QString &text, qsizetype limit)
{
    text.clear();
    // Depth starts at 1 for the element already open. If it holds x, a child with y, and z, the
    // depth goes 1, 2, 1, 0 and the text is "xyz": nested text is kept.
    for (int depth = 1; depth > 0 && next();) {
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
        else if (xml.isCharacters())
            text += xml.text();
        if (text.size() > limit)
            return false;
    }
    return true;
}

mm::Result<void> ZipPackage::readXml(const QString &part, const Parser &parse) const
{
    if (!m_zip->setCurrentFile(part, QuaZip::csSensitive))
        return notAWorkbook(m_path, LangText(Text::DetailPartMissing, QStringList{part}));
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly))
        return notAWorkbook(m_path, LangText(Text::DetailPartNotUnpacked, QStringList{part}));
    Part reader;
    reader.xml.setDevice(&file);
    // The size a part claims is checked before any reading; the real size while reading.
    if (file.usize() > maxPartCharacters * 4)
        reader.fail(LangText(Text::DetailPartTooLarge, QString::number(maxPartCharacters / (qint64{1024} * 1024))));
    else
        parse(reader);
    if (!reader.failure().isEmpty())
        return notAWorkbook(m_path, part + u": "_s + reader.failure());
    if (file.getZipError() != UNZ_OK)
        return notAWorkbook(m_path, LangText(Text::DetailPartNotUnpacked, QStringList{part}));
    return {};
}

QString resolvePartName(const QString &base, const QString &target)
{
    // Entry names in a zip carry no leading slash.
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    // With base "xl", "../media/a.xml" becomes "media/a.xml"; an empty base must not add a leading
    // slash.
    return QDir::cleanPath(base.isEmpty() ? target : base + u'/' + target);
}

}   // namespace sources
