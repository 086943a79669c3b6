// What the main window's thread does per delivery event for its Outbox list and its Mailing runs
// list, with 1,000 and with 100,000 messages waiting (and rows in the run), side by side in one
// run. Each event is a real copy of the run queued, handed over and delivered through the real
// Outbox of a real store; the timed part is only the lists' update (what the window runs after
// the event). The other waiting messages are entries of the store's index (the lists read
// nothing else), so the large case is set up in seconds.
//   folder_list [SMALL] [LARGE] [EVENTS]
// Prints figures and the ratio large / small; nothing is asserted.

#include "Mailboxes.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"
#include "host/local/MimeMessage.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace host::local;

namespace {

struct Figures {
    double outboxUs = 0;    // per event
    double runsUs = 0;      // the run the event names
    double allRunsUs = 0;   // every run again, as after an event that names none
};

Figures measure(int waiting, int events)
{
    QTemporaryDir dir;
    auto store = LocalStore::open(dir.filePath(u"store"_s)).value();
    QStringList addresses;
    for (int i = 1; i <= waiting; ++i)
        addresses.append(u"person%1@example.org"_s.arg(i));
    const QString runId = store->runs().createRun(u"Bench"_s, addresses, {}).value().id;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store->index().apply([&](sqlite::Connection &db) {
        for (int i = events; i < waiting; ++i) {
            store->index().put({outboxFolder,
                                u"new/waiting-%1"_s.arg(i),
                                now.addSecs(-i - 60),
                                u"me@example.org"_s,
                                addresses.at(i),
                                u"Bench"_s,
                                u"waiting"_s,
                                {},
                                2000})(db);
        }
    });
    for (int row = 1; row <= events; ++row) {
        MimeMessage copy;
        copy.setSubject(u"Bench"_s);
        copy.setFrom(u"Me"_s, u"me@example.org"_s);
        copy.setAddresses(AddressField::To, addresses.at(row - 1));
        copy.setPlainBody(u"Hello"_s);
        copy.setHeader(runHeader, runId);
        copy.renewIdentity();
        if (!store->outbox().enqueue(copy, {row}))
            std::abort();
    }

    app::FolderListModel outbox(*store);
    outbox.show({app::Mailbox::Kind::Outbox, u"Outbox"_s, outboxFolder});
    app::FolderListModel runs(*store);
    runs.show({app::Mailbox::Kind::Runs, u"Mailing runs"_s, {}});
    qint64 outboxNs = 0, runsNs = 0, allRunsNs = 0;
    QElapsedTimer timer;
    for (int i = 0; i < events; ++i) {
        auto claim = store->outbox().claimNext(now);
        if (!claim || !store->outbox().handOver(*claim))
            std::abort();
        store->outbox().settle(*claim, SubmitResult(SubmitResult::Status::Accepted, u"250 ok"_s), now);
        timer.start();
        outbox.update();
        outboxNs += timer.nsecsElapsed();
        timer.start();
        runs.update({runId});
        runsNs += timer.nsecsElapsed();
        timer.start();
        runs.update();
        allRunsNs += timer.nsecsElapsed();
    }
    if (outbox.rowCount() < app::FolderListModel::pageSize - events)
        std::abort();   // the list shows the first page still
    return {outboxNs / 1000.0 / events, runsNs / 1000.0 / events, allRunsNs / 1000.0 / events};
}

}   // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int small = arguments.value(1, u"1000"_s).toInt();
    const int large = arguments.value(2, u"100000"_s).toInt();
    const int events = arguments.value(3, u"200"_s).toInt();
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    language::LoadLanguageFile(u"ENGLISH"_s);

    measure(small, events / 4);   // warms the caches and the file system
    const Figures a = measure(small, events);
    const Figures b = measure(large, events);
    std::printf("main window, per delivery event (%d events)    %8d msgs  %8d msgs  ratio\n", events, small, large);
    std::printf("  Outbox list update                  %10.1f us %10.1f us  %5.2f\n", a.outboxUs, b.outboxUs,
                b.outboxUs / a.outboxUs);
    std::printf("  Mailing runs list, the run named    %10.1f us %10.1f us  %5.2f\n", a.runsUs, b.runsUs,
                b.runsUs / a.runsUs);
    std::printf("  Mailing runs list, every run        %10.1f us %10.1f us  %5.2f\n", a.allRunsUs, b.allRunsUs,
                b.allRunsUs / a.allRunsUs);
    return 0;
}
