#pragma once

#include "host/Result.h"

#include <QString>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

class QuaZip;

namespace sources {

// The most text one XML part of a workbook may hold, in characters, against zip bombs: a part
// that unpacks to more is refused before it is read through.
inline constexpr qint64 maxPartCharacters = 256LL * 1024 * 1024;

// A zip package (an .xlsx or .ods file) whose XML parts are read one at a time, streaming.
class ZipPackage
{
public:
    ZipPackage();
    ~ZipPackage();

    // An error names the file; a file that is no zip is refused as no workbook.
    mm::Result<void> open(const QString &path);
    bool has(const QString &part) const;

    // The XML of one part through `parse`, which calls next() for every token.
    class Part
    {
    public:
        QXmlStreamReader xml;

        // The next token; false at the end of the part, on malformed XML and past the size limit.
        bool next();
        // The text of the element just started, up to its end, with nested markup left out.
        // False when it is longer than `limit` characters.
        bool elementText(QString &text, qsizetype limit);
        void fail(const QString &why) { m_failure = why; }
        const QString &failure() const { return m_failure; }

    private:
        QString m_failure;
    };
    using Parser = std::function<void(Part &part)>;

    // Runs `parse` over the part; an error says what was wrong with it.
    mm::Result<void> readXml(const QString &part, const Parser &parse) const;

    const QString &path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QuaZip> m_zip;
};

// A zip entry name from a relationship target: absolute ("/xl/x.xml") or relative to `base`
// (the folder of the part that names it, "xl").
QString resolvePartName(const QString &base, const QString &target);

}   // namespace sources
