#include "SendmailTransport.h"

#include "EnvelopeCheck.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

constexpr int exTempFail = 75;   // sysexits.h EX_TEMPFAIL: try again later
constexpr int exFirst = 64;      // sysexits.h EX__BASE
constexpr int exLast = 78;       // sysexits.h EX__MAX

// "-f" takes the sender as its own argument and "--" ends the options, so an address that
// starts with "-" is never read as an option.
QStringList sendmailArguments(const Envelope &envelope)
{
    return QStringList{u"-i"_s, u"-f"_s, envelope.sender, u"--"_s} + envelope.recipients;
}

QString programOutput(QProcess &process)
{
    return QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput()).trimmed();
}

}   // namespace

SendmailTransport::SendmailTransport(TransportSettings settings) : m_settings(std::move(settings)) {}

SubmitResult SendmailTransport::submit(const Envelope &envelope, const QByteArray &wireMessage)
{
    if (const QString problem = envelopeProblem(envelope); !problem.isEmpty())
        return {SubmitResult::Status::PermanentFailure, problem};

    const QString &program = m_settings.sendmailPath;
    const TransportTimeouts &timeouts = m_settings.timeouts;
    QProcess process;
    process.start(program, sendmailArguments(envelope));
    if (!process.waitForStarted(timeouts.connect * 1000)) {
        return {SubmitResult::Status::TransientFailure,
                u"sendmail could not be started: %1: %2"_s.arg(program, process.errorString())};
    }
    const auto stop = [&] {
        process.kill();
        process.waitForFinished();
    };
    // The message goes into the pipe; a program that takes none of it for a while is stopped
    // before it has the whole message, so nothing was queued.
    process.write(wireMessage);
    while (process.bytesToWrite() > 0) {
        if (!process.waitForBytesWritten(timeouts.dataBlock * 1000) && process.state() == QProcess::Running) {
            stop();
            return {
                SubmitResult::Status::TransientFailure,
                u"%1 took none of the message for %2 seconds and was stopped."_s.arg(program).arg(timeouts.dataBlock)};
        }
        if (process.state() != QProcess::Running)
            break;
    }
    process.closeWriteChannel();
    // Once it has the whole message, a program that does not finish may have queued it:
    // trying again could send it twice.
    if (!process.waitForFinished(timeouts.finalDot * 1000)) {
        stop();
        return {SubmitResult::Status::InDoubt,
                u"%1 had the whole message but did not finish within %2 seconds and was stopped; it may have "
                "queued the message."_s.arg(program)
                    .arg(timeouts.finalDot)};
    }
    const QString output = programOutput(process);
    if (process.exitStatus() == QProcess::CrashExit) {
        return {SubmitResult::Status::TransientFailure,
                u"%1 ended abnormally: %2"_s.arg(program, output.isEmpty() ? process.errorString() : output)};
    }
    const int exitCode = process.exitCode();
    if (exitCode == 0)
        return {SubmitResult::Status::Accepted, output};
    // Only a sysexits code other than EX_TEMPFAIL says the message will never pass; an
    // unknown code may come from a passing fault, so the message is kept for a later try.
    const bool permanent = exitCode >= exFirst && exitCode <= exLast && exitCode != exTempFail;
    return {permanent ? SubmitResult::Status::PermanentFailure : SubmitResult::Status::TransientFailure,
            u"%1 exited with code %2: %3"_s.arg(program).arg(exitCode).arg(output)};
}

}   // namespace host::local
