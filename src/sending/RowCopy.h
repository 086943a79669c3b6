#pragma once

#include "SendList.h"
#include "Template.h"

#include <QByteArray>
#include <QHash>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace host {
class MailItem;
class ObjectFactory;
}   // namespace host

namespace sending {

// A file a row's copy carries, as the run's journal records it.
struct RowFile {
    QString path;   // absolute
    qint64 size = 0;
    QByteArray sha256;   // hex
};

// A picture of the HTML body that travels inside each copy.
struct InlinePicture {
    QString source;   // the src as written
    QString path;     // the file it names
    QString contentId;
    QByteArray data;   // the file's bytes, as every copy carries them
};

// A row's own file as read for its copy: its bytes and hash, or why it cannot be read.
struct ReadFile {
    QString path;   // absolute
    QByteArray data;
    QByteArray sha256;   // hex
    QString error;       // empty: read
};

// Reads and hashes the files, each whole; stops at the first that cannot be read.
QList<ReadFile> readFiles(const QStringList &paths);

// What one row gets.
struct BuiltCopy {
    std::shared_ptr<host::MailItem> item;   // without recipients but its Cc; null when `problem` is set
    QStringList cc;
    QList<RowFile> files;
    QString problem;   // why the row gets no copy: a file of its own cannot be read
};

// The copies of a run, made from the template message: one per send-list row, merged or not,
// or one per BCC pack. Reads the template's subject and body once and parses them once;
// never changes the template. Pictures the HTML body shows from local files go inside every
// copy (multipart/related, "cid:"), read once.
class RowCopy
{
public:
    // isHTML: the body is the template's HTML body, else its plain-text body. merge: the
    // subject and body are templates over the list's headers (values escaped as text in HTML),
    // and the row's extras (attachments, Cc) apply.
    RowCopy(std::shared_ptr<host::MailItem> templ, bool isHTML, bool merge, const QStringList &headers,
            RowExtras extras = {});

    bool isHTML() const { return m_isHTML; }
    bool merges() const { return m_merge; }
    const Template &subjectTemplate() const { return m_subject; }
    const Template &bodyTemplate() const { return m_body; }
    // Null when the run names no file pattern.
    const Template *attachPattern() const
    {
        return m_merge && !m_extras.attachPattern.isEmpty() ? &m_pattern : nullptr;
    }
    const QList<InlinePicture> &pictures() const { return m_pictures; }
    // Pictures the body shows from the internet ("http:", "https:", "//"): they stay links.
    const QStringList &remotePictures() const { return m_remotePictures; }
    // Local pictures whose files cannot be read: they stay as written.
    const QStringList &missingPictures() const { return m_missingPictures; }

    // The size in bytes of the copy as the message is written, with its own attachments and
    // pictures, before any row's files (written out once, on the first call).
    qint64 commonSize() const;

    // The subject and body row `row` (1-based) gets: merged when merging, the subject on one line.
    QString subject(const SendList &list, int row) const;
    QString body(const SendList &list, int row) const;
    // The row's own files (absolute paths, in order: the field's, then the pattern's) and its
    // Cc addresses as written (not checked).
    QStringList files(const SendList &list, int row) const;
    QStringList cc(const SendList &list, int row) const;

    // The copy row `row` gets, with no To yet: sending adds the row's address. read: the row's
    // files as readFiles() read them ahead (RowFilePrefetch); null: read here. Throws mm::Error
    // when the list has no such row or value.
    BuiltCopy forRow(const SendList &list, int row, const QList<ReadFile> *read = nullptr) const;
    // Whether the rows' copies carry files of their own.
    bool hasRowFiles() const { return m_merge && (m_attachColumn >= 0 || !m_extras.attachPattern.isEmpty()); }
    // The copy of one BCC pack: `to` in To, the pack's addresses in BCC, nothing in CC.
    std::shared_ptr<host::MailItem> forPack(const QStringList &bcc, const QString &to) const;

private:
    // The values the templates take for a row: one per name, in the order of the names.
    QStringList values(const SendList &list, int row) const;

    std::shared_ptr<host::MailItem> m_templ;
    std::shared_ptr<host::MailItem> m_base;   // the template with its inline pictures
    bool m_isHTML;
    bool m_merge;
    RowExtras m_extras;
    int m_attachColumn = -1;
    int m_ccColumn = -1;
    QString m_subjectText;
    QString m_bodyText;
    Template m_subject;
    Template m_body;
    Template m_pattern;
    QList<InlinePicture> m_pictures;
    QStringList m_remotePictures;
    QStringList m_missingPictures;
    mutable std::optional<qint64> m_commonSize;
};

// Reads the files of the rows a run is about to send on a thread of its own, a few rows ahead,
// so that reading and hashing them is off the path that builds and queues the copies.
class RowFilePrefetch
{
public:
    // rows: in the order take() asks for them. copies and list outlive this object.
    RowFilePrefetch(const RowCopy &copies, const SendList &list, QList<int> rows);
    ~RowFilePrefetch();
    RowFilePrefetch(const RowFilePrefetch &) = delete;
    RowFilePrefetch &operator=(const RowFilePrefetch &) = delete;

    // The files of the next row in order (waits until they are read); throws what listing
    // them threw (a row without its values).
    QList<ReadFile> take();

private:
    static constexpr int ahead = 8;

    void work();

    const RowCopy &m_copies;
    const SendList &m_list;
    const QList<int> m_rows;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<QList<ReadFile>, std::exception_ptr>> m_ready;
    bool m_stop = false;
    std::thread m_worker;
};

// Splits a field's list of files or addresses at ";" (and "," for addresses); blanks go.
QStringList splitList(const QString &text, bool commasToo);

// Hands the copy to the Outbox with `recipient` added as To (none added when null) and starts
// the background delivery; returns once the copy is safely queued. Throws mm::Error.
void sendCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &recipient);

// Sends `copy` as a test to `ownAddress` alone (its Cc dropped), filed in the default Sent
// Items rather than a mailing's folder. Throws mm::Error.
void sendTestCopy(host::ObjectFactory &factory, const std::shared_ptr<host::MailItem> &copy, const QString &ownAddress);

}   // namespace sending
