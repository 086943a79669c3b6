// Adds runs of many rows to a store's database through the real RunDatabase, a batch of rows at
// a time as corvane-send writes a list: the store a run of --list-runs and --results is timed
// against, without sending every run.
//   add_runs STORE ROWS RUNS
// Prints the seconds each run took to write.

#include "host/local/RunDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: add_runs STORE ROWS RUNS\n");
        return 2;
    }
    const QString store = QString::fromLocal8Bit(argv[1]);
    const int rows = std::atoi(argv[2]);
    const int runs = std::atoi(argv[3]);
    auto opened = host::local::RunDatabase::open(store, false);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    host::local::RunDatabase &database = *opened.value();
    const QJsonObject request{{u"mode"_s, u"merged"_s}, {u"headers"_s, QJsonArray{u"EMail"_s, u"Name"_s, u"City"_s}}};
    constexpr int batch = 2000;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto created = database.beginRun(u"Bench run %1"_s.arg(run), request);
        if (!created) {
            std::fprintf(stderr, "%s\n", qPrintable(created.error()));
            return 1;
        }
        QList<QStringList> values;
        for (int row = 1; row <= rows; ++row) {
            values.append({u"person%1@example.org"_s.arg(row), u"Person %1"_s.arg(row), u"City %1"_s.arg(row % 97)});
            if (values.size() == batch || row == rows) {
                database.addRows(created->id, values, false);
                values.clear();
            }
        }
        database.finishRun(created->id);
        std::printf("run %d of %d rows written in %.1f s\n", run, rows, double(timer.elapsed()) / 1000.0);
        std::fflush(stdout);
    }
    return 0;
}
