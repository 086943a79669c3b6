/*
 * Answers the table reader's calls by starting a helper process, sending it one serialized request
 * and decoding the tagged items it writes back. tables(), fields() and read() build the request
 * with request() and give run() a handler for the one tag they expect. run() owns the process and
 * the deadline and deals with Done and Failed itself. Success needs both the Done item and a
 * normal exit with code 0. Records go to the caller's sink while the answer is still coming in, so
 * a read that fails in the end may already have delivered some.
 */
#include "ChildReader.h"

#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {
namespace {

// A file that keeps the helper busy this long is taken as one the library cannot read.
constexpr int helperTimeoutMs = 120'000;

}   // namespace

ChildReader::ChildReader(protocol::FileKind kind, QString helperPath)
    : m_kind(kind), m_helperPath(std::move(helperPath))
{
}

AddressForm ChildReader::addressForm() const
{
    // Known from the file kind alone, without starting the helper; for a database it agrees with
    // AccessReader.
    return m_kind == protocol::FileKind::Database ? AddressForm::AsStored : AddressForm::Trimmed;
}

mm::Result<QStringList> ChildReader::tables(const QString &path) const
{
    QStringList tables;
    const mm::Result<void> done = run(request(protocol::Operation::Tables, path),
                                      [&](protocol::Tag tag, QDataStream &answer) {
                                          // Returning false makes run() end the helper and report
                                          // the file as damaged.
                                          if (tag != protocol::Tag::Tables)
                                              return false;
                                          // Can run several times for one item, because run()
                                          // rolls an incomplete item back and reads it again. The
                                          // stream operator replaces the list's content, so
                                          // nothing is doubled.
                                          answer >> tables;
                                          return true;
                                      });
    if (!done)
        return mm::ResultError{done.error()};
    return tables;
}

mm::Result<QList<Field>> ChildReader::fields(const QString &path, const QString &table) const
{
    QList<Field> fields;
    const mm::Result<void> done = run(request(protocol::Operation::Fields, path, table),
                                      [&](protocol::Tag tag, QDataStream &answer) {
                                          if (tag != protocol::Tag::Fields)
                                              return false;
                                          answer >> fields;
                                          return true;
                                      });
    if (!done)
        return mm::ResultError{done.error()};
    return fields;
}

mm::Result<void> ChildReader::read(const QString &path, const QString &table, const Field &address,
                                   const QList<Field> &merge, const RecordSink &record) const
{
    QStringList values;
    qint64 row = 0;
    return run(request(protocol::Operation::Read, path, table, address, merge),
               [&](protocol::Tag tag, QDataStream &answer) {
                   if (tag != protocol::Tag::Record)
                       return false;
                   answer >> row >> values;
                   // A record that has come in only partly fails this test and is read again
                   // later. Without the test the sink would get it cut short now and once more
                   // when complete.
                   if (answer.status() == QDataStream::Ok)
                       record(row, values);
                   return true;
               });
}

protocol::Request ChildReader::request(protocol::Operation operation, const QString &path, const QString &table,
                                       const Field &address, const QList<Field> &merge) const
{
    // The helper is a separate process and shares no state with this one, so the loaded language
    // and the program folder travel in the request.
    return {m_kind, operation, path, table, address, merge, language::loadedLanguage(), language::programFolder()};
}

mm::Result<void> ChildReader::run(const protocol::Request &request, const ItemHandler &handle) const
{
    QByteArray requestBytes;
    {
        QDataStream out(&requestBytes, QIODevice::WriteOnly);
        // The version is fixed in both directions, so the encoding does not follow the default of
        // the Qt version in use.
        out.setVersion(protocol::streamVersion);
        out << request;
    }

    QProcess helper;
    helper.setStandardErrorFile(QProcess::nullDevice());   // the libraries' warnings
    helper.start(m_helperPath, {});
    if (!helper.waitForStarted()) {
        return mm::ResultError{
            LangText(Text::ReaderNotStarted, QStringList{request.path, m_helperPath, helper.errorString()})};
    }
    helper.write(requestBytes);
    // Ends the helper's standard input after the request, so that reading to the end of input can
    // finish there.
    helper.closeWriteChannel();

    // The answer is read while it comes, item by item, so a long one never piles up in memory.
    const QDeadlineTimer deadline(helperTimeoutMs);
    // Ends the helper before the error goes back, so no failed call leaves it running.
    const auto stop = [&helper](const QString &why) {
        helper.kill();
        helper.waitForFinished();
        return mm::ResultError{why};
    };
    QDataStream answer(&helper);
    answer.setVersion(protocol::streamVersion);
    for (;;) {
        // If the item proves incomplete, the bytes read from here on go back to the device and the
        // next round starts at its tag again.
        answer.startTransaction();
        protocol::Tag tag{};
        QString error;
        bool expected = true;
        answer >> tag;
        if (answer.status() == QDataStream::Ok) {
            if (tag == protocol::Tag::Failed)
                answer >> error;
            else if (tag != protocol::Tag::Done)
                expected = handle(tag, answer);
        }
        // True only when the whole item was read; tag, error and expected are not acted on before
        // that.
        if (answer.commitTransaction()) {
            if (!expected)
                return stop(damagedText(request.path));
            if (tag == protocol::Tag::Failed)
                return stop(error);
            // More items may already be buffered, so the next one is tried before any waiting.
            if (tag != protocol::Tag::Done)
                continue;
            if (!helper.waitForFinished(int(deadline.remainingTime())) || helper.exitStatus() != QProcess::NormalExit
                || helper.exitCode() != 0)
                return stop(damagedText(request.path));
            return {};
        }
        // An item is not complete yet. A helper that has ended will send no more: it crashed, or
        // ended without its last item.
        if (answer.status() == QDataStream::ReadCorruptData || helper.state() == QProcess::NotRunning)
            return stop(damagedText(request.path));
        // The waits share one deadline: if 50 of the 120 seconds are used up, this one lasts at
        // most 70. A wait that ends early without data, as when the helper exits, is no timeout;
        // the next round looks at the helper's state.
        if (!helper.waitForReadyRead(int(deadline.remainingTime())) && deadline.hasExpired()) {
            return stop(
                LangText(Text::ReaderTimedOut, QStringList{request.path, QString::number(helperTimeoutMs / 1000)}));
        }
    }
}

QString ChildReader::damagedText(const QString &path) const
{
    // A crash, an unexpected tag and an answer that breaks off all get this text, so the user
    // reads about the file and not about a process.
    return LangText(m_kind == protocol::FileKind::Database ? Text::ReaderNotDatabase : Text::ReaderNotWorkbook,
                    QStringList{path});
}

QString readerHelperPath()
{
    return QDir(language::programFolder()).filePath(u"mm_source_reader"_s);
}

std::unique_ptr<TableReader> makeWorkbookReader()
{
    return std::make_unique<ChildReader>(protocol::FileKind::Workbook, readerHelperPath());
}

std::unique_ptr<TableReader> makeDatabaseReader()
{
    return std::make_unique<ChildReader>(protocol::FileKind::Database, readerHelperPath());
}

}   // namespace sources
