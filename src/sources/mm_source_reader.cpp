// The helper program that reads workbooks and Access databases for the add-in (see ChildReader):
// one request on standard input, the answer on standard output.

#include "AccessReader.h"
#include "ExcelReader.h"
#include "LibMdbDatabase.h"
#include "ReaderProtocol.h"
#include "host/Error.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QFile>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace sources;
using namespace sources::protocol;

namespace {

// A damaged or hostile file (a zip bomb, a library gone astray) may make the readers ask for
// ever more memory: past this the helper fails, and the add-in reports the file as unreadable.
constexpr rlim_t memoryLimit = rlim_t(1) << 30;

std::unique_ptr<TableReader> readerFor(FileKind kind)
{
    if (kind == FileKind::Database)
        return std::make_unique<AccessReader>(openLibMdb);
    return std::make_unique<ExcelReader>();
}

// The messages in the add-in's language. Without one, or when it cannot be loaded, they are
// the English file's.
void loadLanguage(const Request &request)
{
    if (!request.programFolder.isEmpty())
        language::setProgramFolder(request.programFolder);
    if (request.language.isEmpty())
        return;
    try {
        language::LoadLanguageFile(request.language);
    } catch (const mm::Error &) {   // the English texts then
    }
}

void answer(const Request &request, QDataStream &out)
{
    const std::unique_ptr<TableReader> reader = readerFor(request.kind);
    mm::Result<void> done;
    switch (request.operation) {
    case Operation::Tables:
        if (const mm::Result<QStringList> tables = reader->tables(request.path); tables)
            out << Tag::Tables << *tables;
        else
            done = mm::ResultError{tables.error()};
        break;
    case Operation::Fields:
        if (const mm::Result<QList<Field>> fields = reader->fields(request.path, request.table); fields)
            out << Tag::Fields << *fields;
        else
            done = mm::ResultError{fields.error()};
        break;
    case Operation::Read:
        done = reader->read(request.path, request.table, request.address, request.merge,
                            [&](qint64 row, const QStringList &values) { out << Tag::Record << row << values; });
        break;
    }
    if (done)
        out << Tag::Done;
    else
        out << Tag::Failed << done.error();
}

}   // namespace

int main()
{
// A sanitizer's shadow memory cannot live under an address-space limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit limit{memoryLimit, memoryLimit};
    setrlimit(RLIMIT_AS, &limit);
#endif

    // The libraries print warnings, some to standard output: the answer goes to a copy of
    // standard output, and standard output itself is pointed at standard error.
    const int answerFd = dup(STDOUT_FILENO);
    if (answerFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;

    QFile input;
    if (!input.open(STDIN_FILENO, QIODevice::ReadOnly))
        return 2;
    QDataStream in(input.readAll());
    in.setVersion(streamVersion);
    Request request;
    in >> request;
    if (in.status() != QDataStream::Ok)
        return 2;

    QFile output;
    if (!output.open(answerFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return 2;
    QDataStream out(&output);
    out.setVersion(streamVersion);
    loadLanguage(request);
    try {
        answer(request, out);
    } catch (const mm::Error &error) {   // no language file to take a message from
        out << Tag::Failed << error.description();
    }
    output.close();
    return output.error() == QFileDevice::NoError ? 0 : 2;
}
