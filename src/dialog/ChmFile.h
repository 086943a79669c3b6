#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct chmFile;

namespace dialog {

// One compiled help file (.chm), read with chmlib: the files inside it by path, its title,
// start page and language, and its table of contents. Owns the open file; no widgets.
class ChmFile
{
public:
    // One entry of the table of contents; `level` 0 is the top.
    struct Topic {
        QString name;
        QString path;   // "/recipients.html#bcc"; empty for a heading without a page
        int level = 0;
    };

    // Opens `fileName`; the error says why it is not a readable compiled help file.
    static mm::Result<std::unique_ptr<ChmFile>> open(const QString &fileName);
    ~ChmFile();
    ChmFile(const ChmFile &) = delete;
    ChmFile &operator=(const ChmFile &) = delete;

    const QString &fileName() const { return m_fileName; }
    const QString &title() const { return m_title; }
    // The start page ("/index.html").
    const QString &defaultTopic() const { return m_defaultTopic; }
    // The Windows language identifier the help was compiled for (0x041F Turkish); 0 when unset.
    quint32 lcid() const { return m_lcid; }
    // The character set of text that declares none: the code page of the default font's
    // character set when the help names one, else that of its language.
    int codePage() const { return m_codePage; }
    const QList<Topic> &topics() const { return m_topics; }

    // The bytes of the file at `path` ("/help.css", "help.css", "/#SYSTEM"); nullopt when there is none.
    std::optional<QByteArray> read(const QString &path) const;
    // The page at `path` as text, decoded in the character set it declares (else codePage()).
    std::optional<QString> readPage(const QString &path) const;

    // The code page of a Windows language identifier; 1252 for one this table does not know.
    static int codePageOfLcid(quint32 lcid);
    // HTML bytes as text: in the character set named by their charset declaration (meta tag or
    // XML declaration) when it is one this reader knows, otherwise in `fallbackCodePage`.
    static QString decodeHtml(const QByteArray &bytes, int fallbackCodePage);
    // The entries of a contents file (.hhc, an HTML list of sitemap objects).
    static QList<Topic> parseContents(const QString &contents);

private:
    struct Closer {
        void operator()(chmFile *file) const;
    };

    ChmFile(QString fileName, chmFile *file);
    void readSystem();

    QString m_fileName;
    std::unique_ptr<chmFile, Closer> m_file;
    QString m_title;
    QString m_defaultTopic;
    QString m_contentsPath;
    quint32 m_lcid = 0;
    int m_codePage = 1252;
    QList<Topic> m_topics;
};

}   // namespace dialog
