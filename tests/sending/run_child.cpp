// A mailing as the add-in runs it, in a process of its own that the kill trials kill:
//   run_child STORE SMTP_URL ROWS
// Starts a merged run of ROWS rows when the store has none, else continues the unfinished run
// (the rows without a copy; rows in doubt are left alone), records the delivery outcomes in the
// run's journal, and exits 0 once the Outbox is empty. Prints READY when it starts sending.

#include "host/local/DeliveryService.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "host/local/Transport.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "runs/RunJournal.h"
#include "sending/SendMassMail.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <cstdio>

using namespace host::local;
using namespace Qt::StringLiterals;

namespace {

struct NoWindow final : sending::Progress {
    void setText(const QString &) override {}
    void setDetail(const QString &) override {}
    void setMaximum(int) override {}
    int maximum() const override { return 0; }
    void setValue(int) override {}
    void enableClose() override {}
    void DelayClose(qint16) override {}
    bool stopRequested() const override { return false; }
};

int fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4)
        return fail(u"usage: run_child STORE SMTP_URL ROWS"_s);
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    language::LoadLanguageFile(u"ENGLISH"_s);
    const QString root = QString::fromLocal8Bit(argv[1]);
    auto store = LocalStore::open(root);
    if (!store)
        return fail(store.error());
    Outbox &outbox = store.value()->outbox();
    outbox.recoverInFlight(QDateTime::currentDateTimeUtc());   // as the host does at its start

    TransportSettings settings;
    settings.url = QString::fromLocal8Bit(argv[2]);
    SystemClock clock;
    Throttle unlimited(QDir(root).filePath(u"throttle"_s), {});
    DeliveryService service(outbox, unlimited, clock);
    LocalObjectFactory factory(*store.value(), service, {u"Me"_s, u"me@example.org"_s});
    const QString runsFolder = QDir(root).filePath(u"Runs"_s);

    std::shared_ptr<runs::RunJournal> journal;
    sending::SendRequest request;
    QList<int> rows;
    std::shared_ptr<host::MailItem> templ;
    const QList<runs::Run> all = runs::Run::readAll(runsFolder);
    if (all.isEmpty()) {
        request.mode = sending::SendRequest::Mode::Merged;
        request.list.headers = {u"EMail"_s, u"Name"_s};
        for (int i = 1; i <= QString::fromLocal8Bit(argv[3]).toInt(); ++i) {
            request.list.rows.append({u"r%1@example.org"_s.arg(i), u"Person %1"_s.arg(i)});
            rows.append(i);
        }
        auto created = runs::RunJournal::create(runsFolder, u"Hello #Name#"_s, request.addresses(), request.toJson(),
                                                 store.value()->sync() == maildir::Sync::Yes);
        if (!created)
            return fail(created.error());
        journal = created.value();
        auto item = std::make_shared<LocalMailItem>();
        item->setSubject(u"Hello #Name#"_s);
        item->setBody(u"Dear #Name#"_s);
        templ = item;
    } else if (all.first().unfinished()) {
        const runs::Run &run = all.first();
        request = sending::SendRequest::fromJson(run.request);
        for (int i = 0; i < run.rows.size(); ++i) {
            if (run.rows.at(i).state == runs::RowState::NotSent)
                rows.append(i + 1);
        }
        auto opened = runs::RunJournal::open(run.folder, store.value()->sync() == maildir::Sync::Yes);
        if (!opened)
            return fail(opened.error());
        journal = opened.value();
        auto read = MimeMessage::readFile(run.templatePath());
        if (!read)
            return fail(read.error());
        templ = std::make_shared<LocalMailItem>(std::move(read).value());
    }
    if (journal) {
        QObject::connect(&service, &DeliveryService::outcome, &service,
                         [journal](const host::DeliveryOutcome &outcome) { journal->outcome(outcome); },
                         Qt::DirectConnection);
    }
    service.configure({[settings] { return makeTransport(settings); }, {}, 4});
    std::printf("READY\n");
    std::fflush(stdout);
    if (journal) {
        NoWindow window;
        sending::SendPorts ports{factory, window};
        const sending::PassResult result = sending::SendMassMail(ports, templ, request, *journal, rows);
        if (!result.error.isEmpty())
            return fail(result.error);
    }
    service.deliverNow();
    while (outbox.waitingCount() > 0 || !service.idle())
        QThread::msleep(5);
    return 0;
}
