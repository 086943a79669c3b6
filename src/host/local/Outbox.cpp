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
    const auto stored = maildir::store(path(), u"new"_s, maildir::uniqueName(), message.toBytes(), m_sync);
    if (!stored)
        return mm::ResultError{stored.error()};
    return {};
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

    auto parsed = MimeMessage::readFile(inFlight);
    if (!parsed) {   // not a message we can read: it goes to Failed as it is
        QFile original(inFlight);
        fileAsFailed(original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray(), inFlight,
                     u"%1: %2"_s.arg(name, parsed.error()), refusals);
        return;
    }
    MimeMessage message = std::move(parsed).value();
    const Envelope envelope = message.envelope();
    if (envelope.recipients.isEmpty()) {
        refuse(std::move(message), inFlight, u"the message has no recipients"_s, refusals);
        return;
    }

    const SubmitResult result = transport.submit(envelope, message.wireBytes());
    switch (result.status) {
    case SubmitResult::Status::Accepted: {
        const QString folder = sentFolderPath(message);
        if (const auto made = maildir::create(folder); !made)
            throw mm::Error(u"The message %1 was sent but cannot be filed: %2"_s.arg(describe(message), made.error()));
        check(maildir::move(inFlight, QDir(folder).filePath(u"cur/"_s + name + u":2,S"_s), m_sync));
        return;
    }
    case SubmitResult::Status::PermanentFailure:
        refuse(std::move(message), inFlight, result.reply, refusals);
        return;
    case SubmitResult::Status::TransientFailure:
        check(maildir::move(inFlight, QDir(path()).filePath(u"new/"_s + name), m_sync));
        throw mm::Error(u"The message %1 could not be delivered now and waits in the Outbox: %2"_s.arg(describe(message),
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

void Outbox::refuse(MimeMessage message, const QString &inFlight, const QString &reply, QStringList &refusals)
{
    message.setHeader(failureHeader, reply);
    fileAsFailed(message.toBytes(), inFlight, u"%1: %2"_s.arg(describe(message), reply), refusals);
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
