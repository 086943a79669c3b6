// A mailing as the add-in runs it, in a process of its own that the kill trials kill:
//   run_child STORE SMTP_URL ROWS
// Starts a merged run of ROWS rows when the store has none, else continues the unfinished run
// (the rows without a copy; rows in doubt are left alone), records the delivery outcomes in the
// run's journal, and exits 0 once the Outbox is empty. Prints READY when it starts sending.

#include "cli/MailingSession.h"
#include "host/local/LocalMailItem.h"
#include "host/local/MimeMessage.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QCoreApplication>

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
    bool stopRequested() const override { return false; }
};

int fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 2;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4)
        return fail(u"usage: run_child STORE SMTP_URL ROWS"_s);
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    language::LoadLanguageFile(u"ENGLISH"_s);
    cli::SessionSettings settings;
    settings.storeRoot = QString::fromLocal8Bit(argv[1]);
    settings.transport.url = QString::fromLocal8Bit(argv[2]);
    settings.identity = {u"Me"_s, u"me@example.org"_s};
    auto session = cli::MailingSession::open(settings);
    if (!session)
        return fail(session.error());
    host::local::RunDatabase &runs = session.value()->runs();

    std::optional<host::RunSummary> run;
    sending::SendRequest request;
    QList<int> rows;
    std::shared_ptr<host::MailItem> templ;
    const QList<host::RunSummary> all = runs.runs();
    if (all.isEmpty()) {
        request.mode = sending::SendRequest::Mode::Merged;
        request.list.headers = {u"EMail"_s, u"Name"_s};
        for (int i = 1; i <= QString::fromLocal8Bit(argv[3]).toInt(); ++i) {
            request.list.rows.append({u"r%1@example.org"_s.arg(i), u"Person %1"_s.arg(i)});
            rows.append(i);
        }
        auto created = runs.createRun(u"Hello #Name#"_s, request.addresses(), request.toJson());
        if (!created)
            return fail(created.error());
        run = created.value();
        auto item = std::make_shared<LocalMailItem>();
        item->setSubject(u"Hello #Name#"_s);
        item->setBody(u"Dear #Name#"_s);
        templ = item;
    } else if (all.first().unfinished()) {
        run = all.first();
        request = sending::SendRequest::fromJson(runs.request(run->id));
        rows = runs.rowsToContinue(run->id, false);
        auto read = MimeMessage::readFile(run->templatePath);
        if (!read)
            return fail(read.error());
        templ = std::make_shared<LocalMailItem>(std::move(read).value());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    if (run) {
        NoWindow window;
        const sending::PassResult result = session.value()->send(templ, request, *run, rows, window);
        if (!result.error.isEmpty())
            return fail(result.error);
    }
    if (!session.value()->waitForDelivery([] { return true; }))
        return fail(session.value()->problem());
    return 0;
}
