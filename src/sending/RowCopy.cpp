/*
 * Turns one template message into the copies a run sends, reads the rows' own files ahead and
 * passes finished copies on for delivery. The RowCopy constructor does the work all copies share:
 * it embeds local pictures in m_base, rewrites the body to point at them and parses the templates.
 * forRow and forPack then each start from a fresh copy of m_base. A RowFilePrefetch worker runs
 * files() and readFiles() for each row and queues the results; take() gives them out in the same
 * order, for forRow to use instead of reading. That worker calls RowCopy's const methods while the
 * run may be using them too, so those it reaches must not write to members.
 */
#include "RowCopy.h"

#include "contacts/IsValidEmail.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"
#include "language/Language.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <openssl/sha.h>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

// The src of every picture of an HTML body: captured in group 2, 3 or 4 by its quoting.
const QRegularExpression pictureSource(u"<img\\b[^>]*?\\bsrc\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"_s,
                                       QRegularExpression::CaseInsensitiveOption);

// A source starting with "//" takes the scheme of the page around it, so it counts as remote and
// is not looked up as a path.
bool isRemote(const QString &source)
{
    return source.startsWith(u"http:"_s, Qt::CaseInsensitive) || source.startsWith(u"https:"_s, Qt::CaseInsensitive)
        || source.startsWith(u"//"_s);
}

// The local file a picture's src names; empty when it names none (a "cid:" or "data:" source,
// or one built from placeholders).
QString localPicture(const QString &source, const QString &folder)
{
    // The source comes from raw HTML, where "&" is written as an entity; without this a file named
    // "a&b.png" would not be found.
    const QString src = QString(source).replace(u"&amp;"_s, u"&"_s);
    if (src.isEmpty() || src.contains(u'#') || src.startsWith(u"cid:"_s, Qt::CaseInsensitive)
        || src.startsWith(u"data:"_s, Qt::CaseInsensitive) || isRemote(src))
        return {};
    if (src.startsWith(u"file:"_s, Qt::CaseInsensitive))
        return QUrl(src).toLocalFile();
    // A relative source is taken from `folder`; an absolute one keeps its own path.
    return QDir(folder).absoluteFilePath(src);
}

// A subject is one line: the line breaks a merged value brings along become spaces.
QString subjectLine(QString text)
{
    // The pair goes first, so "a\r\nb" becomes "a b" with one space; replacing the single
    // characters first would leave two.
    return text.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
}

// OpenSSL's SHA-256 uses the processor's SHA instructions: many times faster than
// QCryptographicHash's, which took half of all the work for a copy with a 100 KB file.
QByteArray sha256(const QByteArray &data)
{
    // The buffer may start uninitialized because SHA256() fills all SHA256_DIGEST_LENGTH bytes of
    // it.
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

QString absoluteIn(const QString &folder, const QString &path)
{
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

}   // namespace

QStringList splitList(const QString &text, bool commasToo)
{
    QStringList items;
    const QString separated = commasToo ? QString(text).replace(u',', u';') : text;
    for (const QString &item : separated.split(u';')) {
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    }
    return items;
}

RowCopy::RowCopy(std::shared_ptr<host::MailItem> templ, bool isHTML, bool merge, const QStringList &headers,
                 RowExtras extras)
    : m_templ(std::move(templ)),
      m_isHTML(isHTML),
      m_merge(merge),
      m_extras(std::move(extras)),
      m_subjectText(m_templ->Subject()),
      m_bodyText(isHTML ? m_templ->HTMLBody() : m_templ->Body())
{
    // Shares the template's own message until the first picture is embedded; only then is it
    // replaced by a copy, so the template stays unchanged.
    m_base = m_templ;
    if (m_isHTML) {
        // Each local picture once: read now, carried by every copy under its content id.
        QString body;
        // The position in m_bodyText up to which text has been moved into `body`. A picture that
        // is skipped leaves it alone, so its tag is carried over unchanged with the next piece or
        // the tail.
        qsizetype done = 0;
        for (auto match = pictureSource.globalMatch(m_bodyText); match.hasNext();) {
            const auto picture = match.next();
            // Group 1 includes the quotes, so the inner group is used: only the text between the
            // quotes is replaced, and the quotes stay in the body.
            const int group = picture.hasCaptured(2) ? 2 : picture.hasCaptured(3) ? 3 : 4;
            const QString source = picture.captured(group);
            if (isRemote(source) && !m_remotePictures.contains(source))
                m_remotePictures.append(source);
            const QString path = localPicture(source, m_extras.folder);
            if (path.isEmpty())
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                if (!m_missingPictures.contains(path))
                    m_missingPictures.append(path);
                continue;
            }
            auto known = std::find_if(m_pictures.begin(), m_pictures.end(),
                                      [&](const InlinePicture &p) { return p.path == path; });
            if (known == m_pictures.end()) {
                if (m_base == m_templ)
                    m_base = m_templ->Copy();
                const QString id =
                    u"picture%1.%2@corvane"_s.arg(m_pictures.size() + 1)
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(12)));
                InlinePicture read{source, path, id, file.readAll()};
                m_base->AddInlinePicture(id, QFileInfo(path).fileName(), read.data);
                m_pictures.append(std::move(read));
                // Appending can move the list's elements, so the iterator found before is no
                // longer valid and is taken anew.
                known = std::prev(m_pictures.end());
            }
            body += QStringView(m_bodyText).sliced(done, picture.capturedStart(group) - done);
            body += u"cid:"_s + known->contentId;
            done = picture.capturedEnd(group);
        }
        if (!m_pictures.isEmpty()) {
            m_bodyText = body + m_bodyText.sliced(done);
            m_base->setHTMLBody(m_bodyText);
        }
    }
    // Without merging the templates stay empty and both columns stay -1; the methods below test
    // m_merge before using them.
    if (!m_merge)
        return;
    m_subject = Template(m_subjectText, headers, Template::Kind::Text);
    // Parsed after the pictures' sources were rewritten, so every merged body already refers to
    // the embedded pictures.
    m_body = Template(m_bodyText, headers, m_isHTML ? Template::Kind::Html : Template::Kind::Text);
    if (!m_extras.attachPattern.isEmpty())
        m_pattern = Template(m_extras.attachPattern, headers, Template::Kind::Text);
    // indexOf() gives -1 for a name not among the headers, so an unknown field is treated like
    // none.
    m_attachColumn = m_extras.attachField.isEmpty() ? -1 : int(headers.indexOf(m_extras.attachField));
    m_ccColumn = m_extras.ccField.isEmpty() ? -1 : int(headers.indexOf(m_extras.ccField));
}

// Measures m_base by saving it to a temporary folder that is deleted on return. The result is kept
// without a lock, so the first call must not overlap another.
qint64 RowCopy::commonSize() const
{
    if (!m_commonSize) {
        const QTemporaryDir folder;
        const QString path = folder.filePath(u"copy.eml"_s);
        m_base->SaveAs(path);
        m_commonSize = QFileInfo(path).size();
    }
    return *m_commonSize;
}

QStringList RowCopy::values(const SendList &list, int row) const
{
    if (row < 1 || row > list.rows.size())
        throw mm::Error(u"The send list has no row %1."_s.arg(row));
    const QStringList &values = list.rows.at(row - 1);
    // Extra values are allowed, missing ones are not. With three headers and two values,
    // headers.at(2) names the first one lacking. This check also keeps the column lookups in
    // files() and cc() in range, as long as the list has the headers given to the constructor.
    if (values.size() < list.headers.size()) {
        throw mm::Error(
            u"Row %1 of the send list has no value for \"%2\"."_s.arg(row).arg(list.headers.at(values.size())));
    }
    return values;
}

QString RowCopy::subject(const SendList &list, int row) const
{
    return m_merge ? subjectLine(m_subject.merge(values(list, row))) : m_subjectText;
}

QString RowCopy::body(const SendList &list, int row) const
{
    return m_merge ? m_body.merge(values(list, row)) : m_bodyText;
}

QStringList RowCopy::files(const SendList &list, int row) const
{
    if (!m_merge)
        return {};
    QStringList values = this->values(list, row);
    QStringList files;
    // The field's names are read before the loop below replaces separators in `values`, so they
    // may include folders.
    if (m_attachColumn >= 0) {
        for (const QString &name : splitList(values.at(m_attachColumn), false))
            files.append(absoluteIn(m_extras.folder, name));
    }
    if (!m_extras.attachPattern.isEmpty()) {
        // A value names a file within the pattern's folder, never one elsewhere.
        for (QString &value : values)
            value.replace(u'/', u'_').replace(u'\\', u'_');
        // Separators written in the pattern itself survive: "bills/#Id#.pdf" with the value "7/2"
        // gives "bills/7_2.pdf".
        files.append(absoluteIn(m_extras.folder, m_pattern.merge(values)));
    }
    return files;
}

QStringList RowCopy::cc(const SendList &list, int row) const
{
    return m_merge && m_ccColumn >= 0 ? splitList(values(list, row).at(m_ccColumn), true) : QStringList();
}

// A failed file ends the list, so at most one entry has an error and it is the last; the paths
// after it have no entry.
QList<ReadFile> readFiles(const QStringList &paths)
{
    QList<ReadFile> read;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            read.append(ReadFile{path, {}, {}, file.errorString()});
            break;
        }
        QByteArray data = file.readAll();
        QByteArray hash = sha256(data).toHex();
        read.append(ReadFile{path, std::move(data), std::move(hash), {}});
    }
    return read;
}

// m_worker is declared last in the class, so the mutex, queue and flag exist before the thread
// starts using them. Keep that order.
RowFilePrefetch::RowFilePrefetch(const RowCopy &copies, const SendList &list, QList<int> rows)
    : m_copies(copies), m_list(list), m_rows(std::move(rows)), m_worker([this] { work(); })
{
}

// The flag is set under the mutex so that the worker cannot miss the wake-up between testing it
// and going to sleep. join() then waits for any row still being read, since the worker tests the
// flag only after reading.
RowFilePrefetch::~RowFilePrefetch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void RowFilePrefetch::work()
{
    for (int row : m_rows) {
        std::pair<QList<ReadFile>, std::exception_ptr> next;
        try {
            next.first = readFiles(m_copies.files(m_list, row));
        } catch (...) {
            // An exception leaving the thread would end the program, so it is queued in the row's
            // place and the worker goes on with the next row.
            next.second = std::current_exception();
        }
        std::unique_lock lock(m_mutex);
        // The row was read before taking the lock, so take() is not held up by file access. With
        // eight rows queued, a ninth can already be in memory, waiting here.
        m_changed.wait(lock, [this] { return m_stop || m_ready.size() < ahead; });
        if (m_stop)
            return;
        m_ready.push_back(std::move(next));
        m_changed.notify_all();
    }
}

// Call it at most once per row given to the constructor; a further call would wait forever, as
// nothing more is queued.
QList<ReadFile> RowFilePrefetch::take()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty(); });
    auto next = std::move(m_ready.front());
    m_ready.pop_front();
    m_changed.notify_all();
    lock.unlock();
    if (next.second)
        std::rethrow_exception(next.second);
    return std::move(next.first);
}

// `read` must hold the files of this same row; nothing here compares them with files().
BuiltCopy RowCopy::forRow(const SendList &list, int row, const QList<ReadFile> *read) const
{
    BuiltCopy built;
    auto copy = m_base->Copy();
    copy->setTo(QString());
    copy->setCC(QString());
    copy->setBCC(QString());
    if (!m_merge) {
        built.item = std::move(copy);
        return built;
    }
    const QList<ReadFile> readHere = read ? QList<ReadFile>() : readFiles(files(list, row));
    for (const ReadFile &file : read ? *read : readHere) {
        if (!file.error.isEmpty()) {
            built.problem = LangText(Text::RowFileUnreadable,
                                     QStringList{QDir::toNativeSeparators(file.path), file.error});
            // The item stays null, while built.files may already list the files attached before
            // the failing one.
            return built;
        }
        copy->AddAttachment(QFileInfo(file.path).fileName(), file.data);
        built.files.append(RowFile{file.path, file.data.size(), file.sha256});
    }
    for (QString address : cc(list, row)) {
        // An invalid Cc address is left out and the row still gets its copy; built.cc lists just
        // the addresses used.
        if (contacts::IsValidEmail(address))
            built.cc.append(address);
    }
    copy->setCC(built.cc.join(u';'));
    if (m_isHTML)
        copy->setHTMLBody(body(list, row));
    else
        copy->setBody(body(list, row));
    copy->setSubject(subject(list, row));
    built.item = std::move(copy);
    return built;
}

// Nothing is merged here: the subject and body go out as m_base holds them, placeholders included.
std::shared_ptr<host::MailItem> RowCopy::forPack(const QStringList &bcc, const QString &to) const
{
    auto copy = m_base->Copy();
    copy->setCC(QString());
    copy->setBCC(bcc.join(u';'));
    copy->setTo(to);
    return copy;
}

void sendCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &recipient)
{
    auto safe = host::createObject<host::SafeMailItem>(factory, host::progIdSafeMailItem);
    safe->setItem(copy);
    // Null means the copy already has its recipients, as one from forPack does; an empty string
    // that is not null would still be added.
    if (!recipient.isNull())
        safe->Recipients().Add(recipient);
    safe->Send();
    host::createObject<host::MAPIUtils>(factory, host::progIdMAPIUtils)->DeliverNow();
}

// Changes the message passed in, not a copy of it, so the caller should not go on to use it for
// the run. A blank own address throws before anything is changed.
void sendTestCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &ownAddress)
{
    if (ownAddress.trimmed().isEmpty())
        throw mm::Error(LangText(Text::TestNoOwnAddress));
    copy->setTo(QString());
    copy->setCC(QString());
    copy->setBCC(QString());
    copy->setSaveSentMessageFolder(nullptr);
    sendCopy(factory, copy, ownAddress);
}

}   // namespace sending
