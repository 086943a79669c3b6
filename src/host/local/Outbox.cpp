#include "Outbox.h"

#include "MimeMessage.h"
#include "Transport.h"
#include "host/Error.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

const QString inFlightDir = u".inflight"_s;
const QString inDoubtDir = u".indoubt"_s;
const QString defaultSentFolder = u"Sent Items"_s;

void check(const mm::Result<> &result)
{
    if (!result)
        throw mm::Error(result.error());
}

// A message id is a bare file name; anything else never reaches a path.
bool isPlainName(const QString &id)
{
    return !id.isEmpty() && !id.contains(u'/') && id != u"."_s && id != u".."_s;
}

QString describe(const MimeMessage &message)
{
    const QString subject = message.subject();
    return subject.isEmpty() ? u"(no subject)"_s : u"\"%1\""_s.arg(subject);
}

} // namespace

Outbox::Outbox(QString storeRoot, maildir::Sync sync) : m_storeRoot(std::move(storeRoot)), m_sync(sync)
{
    QDir().mkpath(sub(inFlightDir));
    QDir().mkpath(sub(inDoubtDir));
}

QString Outbox::path() const
{
    return QDir(m_storeRoot).filePath(u"Outbox"_s);
}

QString Outbox::sub(const QString &name) const
{
    return QDir(path()).filePath(name);
}

mm::Result<> Outbox::enqueue(const MimeMessage &message)
{
    const QString name = maildir::uniqueName();
    const QByteArray bytes = message.toBytes();
    const auto stored = maildir::store(path(), u"new"_s, name, bytes, m_sync);
    if (!stored)
        return mm::ResultError{stored.error()};
    m_prepared[name] = Prepared{message.envelope(), MimeMessage::wireForm(bytes), sentFolderPath(message), describe(message)};
    return {};
}

void Outbox::makeFolder(const QString &folder)
{
    if (m_madeFolders.contains(folder))
        return;
    check(maildir::create(folder));
    m_madeFolders.insert(folder);
}

int Outbox::waitingCount() const
{
    return int(maildir::messageFiles(path()).size());
}

void Outbox::deliverNow(Transport &transport)
{
    QStringList refusals;
    const QStringList files = maildir::messageFiles(path());
    for (const QString &file : files)
        deliverOne(transport, file, refusals);
    if (!refusals.isEmpty()) {
        throw mm::Error(u"%1 message(s) could not be delivered and were moved to the Failed folder: %2"_s
                            .arg(refusals.size())
                            .arg(refusals.join(u"; "_s)));
    }
}

void Outbox::deliverOne(Transport &transport, const QString &file, QStringList &refusals)
{
    const QString name = QFileInfo(file).fileName();
    const QString inFlight = QDir(sub(inFlightDir)).filePath(name);
    check(maildir::move(file, inFlight, m_sync));

    Prepared prepared;
    if (const auto cached = m_prepared.find(name); cached != m_prepared.end()) {
        prepared = std::move(cached->second);
        m_prepared.erase(cached);
    } else {   // queued by an earlier run: read it back
        auto parsed = MimeMessage::readFile(inFlight);
        if (!parsed) {   // not a message we can read: it goes to Failed as it is
            QFile original(inFlight);
            fileAsFailed(original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray(), inFlight,
                         u"%1: %2"_s.arg(name, parsed.error()), refusals);
            return;
        }
        prepared = Prepared{parsed->envelope(), parsed->wireBytes(), sentFolderPath(*parsed), describe(*parsed)};
    }
    if (prepared.envelope.recipients.isEmpty()) {
        refuse(inFlight, u"the message has no recipients"_s, refusals);
        return;
    }

    const SubmitResult result = transport.submit(prepared.envelope, prepared.wire);
    switch (result.status) {
    case SubmitResult::Status::Accepted:
        try {
            makeFolder(prepared.sentFolder);
        } catch (const mm::Error &error) {
            throw mm::Error(u"The message %1 was sent but cannot be filed: %2"_s.arg(prepared.description, error.description()));
        }
        check(maildir::move(inFlight, QDir(prepared.sentFolder).filePath(u"cur/"_s + name + u":2,S"_s), m_sync));
        return;
    case SubmitResult::Status::PermanentFailure:
        refuse(inFlight, result.reply, refusals);
        return;
    case SubmitResult::Status::TransientFailure:
        check(maildir::move(inFlight, QDir(path()).filePath(u"new/"_s + name), m_sync));
        throw mm::Error(u"The message %1 could not be delivered now and waits in the Outbox: %2"_s.arg(prepared.description,
                                                                                                   result.reply));
    }
}

void Outbox::fileAsFailed(const QByteArray &bytes, const QString &inFlight, const QString &refusal,
                          QStringList &refusals)
{
    const QString failed = QDir(m_storeRoot).filePath(u"Failed"_s);
    check(maildir::create(failed));
    const auto stored = maildir::store(failed, u"cur"_s, QFileInfo(inFlight).fileName() + u":2,"_s, bytes, m_sync);
    if (!stored)
        throw mm::Error(stored.error());
    QFile::remove(inFlight);
    refusals.append(refusal);
}

QString Outbox::sentFolderPath(const MimeMessage &message) const
{
    const QString wanted = message.header(sentFolderHeader);
    const QStringList parts = wanted.split(u'/');
    const bool safe = !wanted.isEmpty()
        && std::none_of(parts.begin(), parts.end(), [](const QString &part) {
               return part.isEmpty() || part == u"."_s || part == u".."_s || part.startsWith(u'.');
           });
    return QDir(m_storeRoot).filePath(safe ? wanted : defaultSentFolder);
}

void Outbox::refuse(const QString &inFlight, const QString &reply, QStringList &refusals)
{
    auto message = MimeMessage::readFile(inFlight);
    if (!message)
        throw mm::Error(message.error());
    MimeMessage refused = std::move(message).value();
    refused.setHeader(failureHeader, reply);
    fileAsFailed(refused.toBytes(), inFlight, u"%1: %2"_s.arg(describe(refused), reply), refusals);
}

int Outbox::recoverInFlight()
{
    const QDir inFlight(sub(inFlightDir));
    const QDir failed(QDir(m_storeRoot).filePath(u"Failed/cur"_s));
    const QStringList names = inFlight.entryList(QDir::Files);
    int moved = 0;
    for (const QString &name : names) {
        if (failed.exists(name + u":2,"_s)) {   // already filed as refused before the program stopped
            QFile::remove(inFlight.filePath(name));
            continue;
        }
        check(maildir::move(inFlight.filePath(name), QDir(sub(inDoubtDir)).filePath(name), m_sync));
        ++moved;
    }
    return moved;
}

QList<Outbox::Doubtful> Outbox::inDoubt() const
{
    QList<Doubtful> list;
    const QDir dir(sub(inDoubtDir));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        Doubtful entry{name, {}, {}};
        if (const auto message = MimeMessage::readFile(dir.filePath(name))) {
            entry.subject = message->subject();
            entry.recipients = message->envelope().recipients;
        }
        list.append(entry);
    }
    return list;
}

mm::Result<> Outbox::resend(const QString &id)
{
    if (!isPlainName(id) || !QDir(sub(inDoubtDir)).exists(id))
        return mm::ResultError{u"There is no message \"%1\" in doubt."_s.arg(id)};
    return maildir::move(QDir(sub(inDoubtDir)).filePath(id), QDir(path()).filePath(u"new/"_s + id), m_sync);
}

mm::Result<> Outbox::discard(const QString &id)
{
    if (!isPlainName(id) || !QFile::remove(QDir(sub(inDoubtDir)).filePath(id)))
        return mm::ResultError{u"There is no message \"%1\" in doubt."_s.arg(id)};
    return {};
}

} // namespace host::local
