#include "PickupTransport.h"

#include "EnvelopeCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <atomic>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

// Shared by every pickup transport of the process, so two of them never make the same id.
std::atomic<quint64> idCounter{0};

QByteArray envelopeText(const Envelope &envelope)
{
    QByteArray text = "From: " + envelope.sender.toUtf8() + '\n';
    for (const QString &recipient : envelope.recipients)
        text += "To: " + recipient.toUtf8() + '\n';
    return text;
}

// Written under a temporary name and renamed into place, so the file appears whole or not at all.
QString writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return u"%1 could not be written: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

}   // namespace

PickupTransport::PickupTransport(QString folder) : m_folder(std::move(folder)) {}

QString PickupTransport::newId() const
{
    // UTC, so the names keep their order across a change of the local clock's offset; the
    // zero-padded counter orders messages within one millisecond.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'hhmmsszzz"_s);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QDir dir(m_folder);
    for (;;) {
        QString id = u"%1-%2-%3"_s.arg(stamp).arg(++idCounter, 6, 10, QLatin1Char('0')).arg(pid);
        if (!dir.exists(id + u".eml"_s) && !dir.exists(id + u".rcpt"_s))
            return id;
    }
}

SubmitResult PickupTransport::submit(const Envelope &envelope, const QByteArray &wireMessage)
{
    if (const QString problem = envelopeProblem(envelope); !problem.isEmpty())
        return {SubmitResult::Status::PermanentFailure, problem};
    if (!QDir().mkpath(m_folder)) {
        return {SubmitResult::Status::TransientFailure,
                u"The pickup folder %1 could not be created."_s.arg(QDir::toNativeSeparators(m_folder))};
    }
    const QDir dir(m_folder);
    const QString id = newId();
    if (QString error = writeWhole(dir.filePath(id + u".rcpt"_s), envelopeText(envelope)); !error.isEmpty())
        return {SubmitResult::Status::TransientFailure, error};
    if (QString error = writeWhole(dir.filePath(id + u".eml"_s), wireMessage); !error.isEmpty()) {
        QFile::remove(dir.filePath(id + u".rcpt"_s));   // no envelope left without its message
        return {SubmitResult::Status::TransientFailure, error};
    }
    return {SubmitResult::Status::Accepted, id};
}

}   // namespace host::local
