// Peak memory of the readers on very large files, each read in a child process of its own:
// a delimited text file imported through the CSV panel, a vCard file read by a contact folder,
// and a language file. Prints each peak beside the peak of a child that reads nothing, and the
// file size, so the figures are comparable on a busy machine.
//
//   reader_memory [MEGABYTES]    (default 1024; the files are written to a temporary folder)

#include "host/Error.h"
#include "host/local/ContactFolder.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "sources/CsvSource.h"
#include "sources/MergeResultModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Writes `line(n)` for n = 0, 1, ... until the file holds `bytes`.
void writeFile(const QString &path, qint64 bytes, const std::function<QByteArray(qint64)> &line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block;
    qint64 written = 0;
    for (qint64 n = 0; written + block.size() < bytes; ++n) {
        block += line(n);
        if (block.size() > (1 << 20)) {
            written += file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

// Runs `work` in a child process; returns the child's peak resident memory in MB.
double peakMegabytes(const std::function<void()> &work)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  (the child failed)\n");
    return double(usage.ru_maxrss) / 1024.0;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 bytes = megabytes * 1024 * 1024;
    QTemporaryDir dir;
    std::printf("files of %lld MB in %s\n", megabytes, qPrintable(dir.path()));

    const QString csv = dir.filePath(u"big.csv"_s);
    writeFile(csv, bytes, [](qint64 n) {
        return "user" + QByteArray::number(n) + "@example.org,\"Smith, John " + QByteArray::number(n)
            + "\",\"Portland, OR\",\"a note\r\nover two lines\"\r\n";
    });
    const QString cards = dir.filePath(u"contacts"_s);
    QDir().mkpath(cards);
    writeFile(QDir(cards).filePath(u"all.vcf"_s), bytes, [](qint64 n) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(n) + "\r\nN:" + QByteArray::number(n)
            + ";Person;;;\r\nEMAIL:person" + QByteArray::number(n) + "@example.org\r\nNOTE:" + QByteArray(4000, 'n')
            + "\r\nEND:VCARD\r\n";
    });
    const QString languages = dir.filePath(u"Languages"_s);
    QDir().mkpath(languages);
    writeFile(QDir(languages).filePath(u"HUGE.lng"_s), bytes, [](qint64 n) {
        return n == 0 ? QByteArray("0=Huge/0/Windows-1252\r\n") : QByteArray::number(n) + "=some text\r\n";
    });

    const double baseline = peakMegabytes([] {});
    const double csvPeak = peakMegabytes([&] {
        sources::CsvPanel panel;
        if (!panel.browse(csv))
            _exit(1);
        sources::MergeResultModel list;
        const sources::ImportOutcome outcome = panel.import({0, {1, 2, 3}}, list);
        std::printf("  CSV import: %s\n", qPrintable(outcome.error.left(100)));
    });
    const double vcardPeak = peakMegabytes([&] {
        host::local::ContactFolder folder(cards);
        std::printf("  vCard folder: %d cards\n", folder.Items().Count());
    });
    const double languagePeak = peakMegabytes([&] {
        language::setProgramFolder(dir.path());
        try {
            language::LoadLanguageFile(u"HUGE"_s);
        } catch (const mm::Error &error) {
            std::printf("  language file: %s\n", qPrintable(error.description().left(100)));
        }
    });

    std::printf("peak resident memory, MB (a child that reads nothing: %.1f)\n", baseline);
    std::printf("  %-14s %8.1f   (%.3f of the file size)\n", "CSV", csvPeak, csvPeak / double(megabytes));
    std::printf("  %-14s %8.1f   (%.3f of the file size)\n", "vCard", vcardPeak, vcardPeak / double(megabytes));
    std::printf("  %-14s %8.1f   (%.3f of the file size)\n", "language file", languagePeak,
                languagePeak / double(megabytes));
    return 0;
}
