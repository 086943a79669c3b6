// Runs the send engine over a send list of N rows (EMail, Name, City) with a 2 KB template
// whose subject and body carry "#Name#" and "#City#", through the SMTP transport, with every
// copy filed in the sent folder of a real store, the run's rows recorded in the store, and the progress window
// shown (offscreen) while the run goes on its worker thread, as the add-in runs it.
// Prints messages and recipients per second and the peak memory.
//
//   send_engine smtp://127.0.0.1:PORT --mode merge|bcc [--rows N] [--pack P] [--csv FILE]
//
// --csv writes the send list as a CSV file, for the reference script to merge the same data.

#include "host/local/DeliveryService.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "host/local/Transport.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "sending/MailingRun.h"
#include "sending/dlgProgress.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

sending::SendList sendList(int rows)
{
    sending::SendList list{{u"EMail"_s, u"Name"_s, u"City"_s}, {}};
    for (int i = 1; i <= rows; ++i)
        list.rows.append({u"user%1@example.org"_s.arg(i), u"Person %1"_s.arg(i), u"City %1"_s.arg(i % 97)});
    return list;
}

std::shared_ptr<host::local::LocalMailItem> templateItem()
{
    auto item = std::make_shared<host::local::LocalMailItem>();
    item->setSubject(u"Our offer for #Name# in #City#"_s);
    QString html = u"<html><body><p>Dear #Name#,</p>"_s;
    while (html.size() < 1800)
        html += u"<p>We are glad to tell you about the new season in #City#. Lorem ipsum dolor sit amet.</p>"_s;
    item->setHTMLBody(html + u"<p>Regards</p></body></html>"_s);
    return item;
}

bool writeCsv(const QString &path, const sending::SendList &list)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(list.headers.join(u',').toUtf8() + '\n');
    for (const QStringList &row : list.rows)
        file.write(row.join(u',').toUtf8() + '\n');
    return true;
}

}   // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(u"url"_s, u"smtp://host:port of the receiving server"_s);
    const QCommandLineOption modeOption(u"mode"_s, u"merge or bcc"_s, u"MODE"_s, u"merge"_s);
    const QCommandLineOption rowsOption(u"rows"_s, u"Rows of the send list."_s, u"N"_s, u"10000"_s);
    const QCommandLineOption packOption(u"pack"_s, u"Addresses per BCC pack."_s, u"P"_s, u"50"_s);
    const QCommandLineOption csvOption(u"csv"_s, u"Write the send list as CSV here."_s, u"FILE"_s);
    const QCommandLineOption connectionsOption(u"connections"_s, u"Delivery connections at once."_s, u"N"_s, u"4"_s);
    parser.addOptions({modeOption, rowsOption, packOption, csvOption, connectionsOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    language::LoadLanguageFile(u"ENGLISH"_s);
    const sending::SendList list = sendList(parser.value(rowsOption).toInt());
    if (parser.isSet(csvOption) && !writeCsv(parser.value(csvOption), list)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(csvOption)));
        return 1;
    }

    QTemporaryDir dir;
    auto store = host::local::LocalStore::open(dir.filePath(u"store"_s));
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        return 1;
    }
    host::local::TransportSettings settings;
    settings.url = parser.positionalArguments().constFirst();
    host::local::SystemClock clock;
    host::local::Throttle unlimited(dir.filePath(u"throttle"_s), {});
    host::local::DeliveryService delivery(store.value()->outbox(), unlimited, clock);
    delivery.configure(
        {[settings] { return host::local::makeTransport(settings); }, {}, parser.value(connectionsOption).toInt()});
    int refused = 0;
    QObject::connect(
        &delivery, &host::local::DeliveryService::outcome, &delivery,
        [&refused](const host::DeliveryOutcome &outcome) {
            refused += outcome.kind != host::DeliveryOutcome::Kind::Delivered;
        },
        Qt::DirectConnection);
    host::local::LocalObjectFactory factory(*store.value(), delivery, {u"Bench"_s, u"bench@example.org"_s});

    const bool merge = parser.value(modeOption) == u"merge"_s;
    const int pack = parser.value(packOption).toInt();
    sending::SendRequest request;
    request.list = list;
    request.mode = merge ? sending::SendRequest::Mode::Merged : sending::SendRequest::Mode::BccPacks;
    request.packSize = pack;
    request.ownAddress = u"bench@example.org"_s;
    request.isHTML = true;
    QList<int> rowNumbers;
    for (int row = 1; row <= list.rows.size(); ++row)
        rowNumbers.append(row);
    auto window = std::make_unique<sending::dlgProgress>();
    window->show();

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    auto created = store.value()->runs().createRun(u"Bench"_s, request.addresses(), request.toJson());
    if (!created) {
        std::fprintf(stderr, "%s\n", qPrintable(created.error()));
        return 1;
    }
    sending::MailingRun run(factory, store.value()->runs(), templateItem(), request, created.value(), rowNumbers,
                            window.get(), *window);
    QEventLoop loop;
    QObject::connect(&run, &sending::MailingRun::finished, &loop, &QEventLoop::quit);
    run.start();
    loop.exec();
    // Delivery goes on in the background: the run ends when the Outbox is empty.
    while (store.value()->outbox().waitingCount() > 0) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();   // the last texts the worker queued for the window
    window->enableClose();               // shows them at once
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    const QString outcome = window->findChild<QLabel *>(u"lblProgress"_s)->text();
    const int rows = int(list.rows.size());
    const int messages = merge ? rows : (rows + pack - 1) / pack;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %d messages, %d recipients in %.2f s: %.0f messages/s, %.0f recipients/s, peak memory %.0f MB\n",
                merge ? "merge" : "bcc", messages, rows, seconds, messages / seconds, rows / seconds,
                double(usage.ru_maxrss) / 1024.0);
    // Processor time varies far less than elapsed time on a shared machine.
    const auto microseconds = [](const timeval &a, const timeval &b) {
        return double(b.tv_sec - a.tv_sec) * 1e6 + double(b.tv_usec - a.tv_usec);
    };
    std::printf("processor time per message: %.0f us user, %.0f us system\n",
                microseconds(before.ru_utime, usage.ru_utime) / messages,
                microseconds(before.ru_stime, usage.ru_stime) / messages);
    std::printf("outcome: %s; not delivered: %d\n", qPrintable(outcome), refused);
    return outcome.startsWith(u"Sending completed"_s) && refused == 0 ? 0 : 1;
}
