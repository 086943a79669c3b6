// Import speed of the external sources into the merge result list: a delimited text file of
// 32,767 rows x 10 columns (goal: under 1 s) and an .xls workbook of 30,000 rows x 10 columns
// (goal: under 3 s, read through the helper program as the dialog does).
//   sources_import [runs]

#include "language/ProgramFolder.h"
#include "sources/ChildReader.h"
#include "sources/CsvSource.h"
#include "sources/ExcelReader.h"
#include "sources/MergeResultModel.h"
#include "sources/TablePanel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;
using namespace sources;

namespace {

// Times imports into a MergeResultModel and prints the best of several runs for three cases:
// delimited text, a workbook read through the helper, and the same workbook read in this process.
// Both input files are generated in a temporary folder first. Opening the files and choosing the
// table happen once per panel, outside the timing, so bestOf() measures the import call alone. The
// row counts here size the files and also serve as the expected result of each import.
constexpr int csvRows = 32767;
constexpr int xlsRows = 30000;

// Returns an empty path when the file cannot be opened or is not written in full; main() tests for
// that.
QString writeCsv(const QTemporaryDir &dir)
{
    QByteArray text = "Email,Field1,Field2,Field3,Field4,Field5,Field6,Field7,Field8,Field9\r\n";
    for (int r = 1; r <= csvRows; ++r) {
        text += "user" + QByteArray::number(r) + "@example.org";
        for (int c = 1; c < 10; ++c)
            text += ",value " + QByteArray::number(r) + "." + QByteArray::number(c);
        text += "\r\n";
    }
    QString path = dir.filePath(u"bench.csv"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

QString writeXls(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"bench.xls"_s);
    // execute() waits for the script and gives a negative value when it cannot start or crashes,
    // so testing for 0 covers these cases too.
    const int rc = QProcess::execute(u"/usr/bin/python3"_s,
                                     {QString::fromUtf8(MAKE_XLS), u"--rows"_s, QString::number(xlsRows), path});
    return rc == 0 ? path : QString();
}

// The best of `runs` timings of one import, in milliseconds; -1 when an import failed.
double bestOf(int runs, const std::function<ImportOutcome(MergeResultModel &)> &import, int expectedRows)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        // A new list for each run keeps rowCount() equal to what this one import added.
        MergeResultModel list;
        QElapsedTimer timer;
        timer.start();
        const ImportOutcome outcome = import(list);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // An import that reports success with a different row count also fails the whole series,
        // and earlier timings are dropped.
        if (outcome.status != ImportStatus::Imported || list.rowCount() != expectedRows) {
            std::fprintf(stderr, "import failed: %s (%d rows)\n", qPrintable(outcome.error), list.rowCount());
            return -1;
        }
        // A negative best means no timing yet. Timings of 120, 95 and 101 ms give 95.
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// With the 0 passed beside it in each import, this names indexes 0 to 9, one for each of the ten
// columns.
QList<int> allMergeFields()
{
    return {1, 2, 3, 4, 5, 6, 7, 8, 9};
}

}   // namespace

int main(int argc, char **argv)
{
    // Text that is not a number becomes 0 in atoi() and is raised to 1, so bestOf() runs at least
    // once.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    // Must outlive the panels' reading, as its destructor deletes both files.
    QTemporaryDir dir;
    const QString csv = writeCsv(dir);
    const QString xls = writeXls(dir);
    if (csv.isEmpty() || xls.isEmpty()) {
        std::fprintf(stderr, "could not write the files\n");
        return 1;
    }

    CsvPanel csvPanel;
    if (!csvPanel.browse(csv).ok())
        return 1;
    const double csvMs = bestOf(
        runs,
        [&](MergeResultModel &list) {
            return csvPanel.import({0, allMergeFields()}, list);
        },
        csvRows);

    // Both panels read the same workbook, so the difference in their times is the cost of going
    // through the helper.
    TablePanel helperPanel(makeWorkbookReader());
    TablePanel inProcessPanel(std::make_unique<ExcelReader>());
    for (TablePanel *panel : {&helperPanel, &inProcessPanel}) {
        if (!panel->browse(xls).ok() || !panel->chooseTable(u"Data"_s).ok())
            return 1;
    }
    const double helperMs = bestOf(
        runs,
        [&](MergeResultModel &list) {
            return helperPanel.import({0, allMergeFields()}, list);
        },
        xlsRows);
    const double inProcessMs = bestOf(
        runs,
        [&](MergeResultModel &list) {
            return inProcessPanel.import({0, allMergeFields()}, list);
        },
        xlsRows);

    std::printf("best of %d runs, import into the merge result list:\n", runs);
    std::printf("  delimited text, %d rows x 10 columns:             %8.1f ms  (goal < 1000 ms)\n", csvRows, csvMs);
    std::printf("  .xls, %d rows x 10 columns, through the helper:   %8.1f ms  (goal < 3000 ms)\n", xlsRows, helperMs);
    std::printf("  .xls, %d rows x 10 columns, in this process:      %8.1f ms\n", xlsRows, inProcessMs);
    // Only a failed import, marked by -1, gives exit code 1; missing a goal does not.
    return csvMs < 0 || helperMs < 0 || inProcessMs < 0 ? 1 : 0;
}
