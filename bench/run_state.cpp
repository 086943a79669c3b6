// The store's record of mailing runs at scale, through the real classes: the recorder the Outbox
// writes to (the hand-over as queued and an outcome per row), what a window thread does
// per delivery event (the progress window's counts, a Results window's refresh and the rows it
// shows, the Mailing runs list) at a small and a large run side by side, and the command line's
// --list-runs and --results against a Python sqlite3 script reading the same rows in the same run.
//   run_state [ROWS_PER_RUN] [RUNS] [CORVANE_SEND]
// Prints figures and ratios; nothing is asserted.

#include "host/local/RunDatabase.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "runs/RunResultsModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using host::local::RunDatabase;

namespace {

QStringList addresses(int rows)
{
    QStringList list;
    list.reserve(rows);
    for (int i = 1; i <= rows; ++i)
        list.append(u"person%1@example.org"_s.arg(i));
    return list;
}

// A run of `rows` rows, every row queued and delivered through the recorder (every
// seventh refused); the microseconds per row of the first and the last tenth.
struct Filled {
    QString id;
    double firstTenthUs = 0;
    double lastTenthUs = 0;
};

Filled fill(RunDatabase &database, int rows)
{
    Filled filled;
    filled.id = database.createRun(u"Bench"_s, addresses(rows), {{u"mode"_s, u"merged"_s}}).value().id;
    const int tenth = std::max(1, rows / 10);
    QElapsedTimer timer;
    for (int row = 1; row <= rows; ++row) {
        if (row == 1 || row == rows - tenth + 1)
            timer.start();
        const QString file = u"%1.%2"_s.arg(filled.id).arg(row);
        database.queued(filled.id, {row}, file, u"<%1@bench>"_s.arg(file));
        host::DeliveryOutcome outcome;
        outcome.id = file;
        outcome.kind = row % 7 == 0 ? host::DeliveryOutcome::Kind::Refused : host::DeliveryOutcome::Kind::Delivered;
        outcome.reply = row % 7 == 0 ? u"550 no such user"_s : u"250 ok"_s;
        database.outcome(outcome);
        if (row == tenth)
            filled.firstTenthUs = double(timer.nsecsElapsed()) / 1000.0 / tenth;
        if (row == rows)
            filled.lastTenthUs = double(timer.nsecsElapsed()) / 1000.0 / tenth;
    }
    return filled;
}

// Microseconds per call of `work`, the best of five rounds of `times` calls.
template <typename Work>
double perCallUs(int times, Work work)
{
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < times; ++i)
            work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1000.0 / times);
    }
    return best;
}

// What the window thread does for one delivery event while this run is shown everywhere.
struct EventCost {
    double progressUs;
    double resultsUs;
    double runsListUs;
};

EventCost eventCost(RunDatabase &database, const QString &runId)
{
    runs::RunResultsModel model(database, runId);
    const auto showRows = [&model] {   // a view of 30 rows scrolled to the end
        for (int row = model.rowCount() - 30; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column)
                model.data(model.index(row, column));
        }
    };
    showRows();
    return {perCallUs(200, [&] { database.counts(runId); }),
            perCallUs(200,
                      [&] {
                          model.refresh();
                          showRows();
                      }),
            perCallUs(200, [&] { database.runs(); })};
}

// Seconds of the best of three runs of a process; -1 when it failed.
double processSeconds(const QString &program, const QStringList &arguments)
{
    double best = 1e18;
    for (int round = 0; round < 3; ++round) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(program, arguments);
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
            return -1;
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

const char *pythonListRuns = R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for (run, created, subject) in db.execute("SELECT id, created, subject FROM runs ORDER BY created DESC"):
    counts = dict(db.execute("SELECT state, n FROM counts WHERE run = ?", (run,)).fetchall())
    print(run, created, counts, subject)
)";

const char *pythonResults = R"(
import csv, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
with open(sys.argv[3], "w", newline="") as f:
    out = csv.writer(f)
    out.writerow(["Address", "State", "Server reply", "Time"])
    for row in db.execute("SELECT address, state, reply, time FROM rows WHERE run = ? ORDER BY row", (sys.argv[2],)):
        out.writerow(row)
)";

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    language::LoadLanguageFile(u"ENGLISH"_s);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 32767;
    const int runCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const QString cli = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir dir;
    const QString store = dir.filePath(u"store"_s);
    QDir().mkpath(store);
    auto opened = RunDatabase::open(store, false);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    RunDatabase &database = *opened.value();

    std::printf("Window thread per delivery event, a run of 1,000 rows and one of 100,000 side by side:\n");
    const Filled small = fill(database, 1000);
    const Filled large = fill(database, 100000);
    std::printf("  recording per row (queued, outcome): 100,000-row run first tenth %.1f us, last tenth "
                "%.1f us (%.2fx)\n",
                large.firstTenthUs, large.lastTenthUs, large.lastTenthUs / large.firstTenthUs);
    const EventCost smallCost = eventCost(database, small.id);
    const EventCost largeCost = eventCost(database, large.id);
    std::printf("  progress window counts: %.1f us / %.1f us (%.2fx)\n", smallCost.progressUs, largeCost.progressUs,
                largeCost.progressUs / smallCost.progressUs);
    std::printf("  Results refresh + 30 rows shown: %.1f us / %.1f us (%.2fx)\n", smallCost.resultsUs,
                largeCost.resultsUs, largeCost.resultsUs / smallCost.resultsUs);
    std::printf("  Mailing runs list (2 runs): %.1f us\n", largeCost.runsListUs);

    std::printf("%d runs of %d rows:\n", runCount, rows);
    QString last;
    for (int run = 0; run < runCount; ++run)
        last = fill(database, rows).id;
    std::printf("  Mailing runs list (%d runs): %.1f us\n", runCount + 2, perCallUs(20, [&] { database.runs(); }));
    if (cli.isEmpty()) {
        std::printf("  (give the corvane-send program as the third argument to time --list-runs and --results)\n");
        return 0;
    }
    const QString config = dir.filePath(u"config"_s);
    QDir().mkpath(config);
    const QString path = RunDatabase::path(store);
    const double listRuns = processSeconds(cli, {u"--store"_s, store, u"--config"_s, config, u"--list-runs"_s});
    const double pythonList = processSeconds(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(pythonListRuns), path});
    const double results = processSeconds(
        cli, {u"--store"_s, store, u"--config"_s, config, u"--results"_s, last, dir.filePath(u"results.csv"_s)});
    const double pythonRes = processSeconds(
        u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(pythonResults), path, last, dir.filePath(u"python.csv"_s)});
    std::printf("  --list-runs (%d runs): %.3f s, Python sqlite3 %.3f s (%.2fx)\n", runCount + 2, listRuns, pythonList,
                listRuns / pythonList);
    std::printf("  --results of one run: %.3f s, Python sqlite3 + csv %.3f s (%.2fx)\n", results, pythonRes,
                results / pythonRes);
    return 0;
}
