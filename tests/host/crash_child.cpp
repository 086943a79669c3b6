// A program the crash tests start and kill: it works on a store and dies at a chosen point.
//   crash_child <store> enqueue <count>        queue messages until killed
//   crash_child <store> deliver <sentDir> <point>
//      point "before": killed when the transport is handed the first message, before sending
//      point "after":  killed right after the server accepted the first message
//      point "none":   delivers everything
//   crash_child <store> service <smtp url> <connections>
//      delivers the Outbox with the delivery service until it is empty (or the child is killed)
#include "host/local/DeliveryService.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"
#include "host/local/MimeMessage.h"
#include "host/local/Transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace host::local;
using namespace Qt::StringLiterals;

namespace {

// Records each accepted message as a file in `sentDir`, as a server would keep it.
struct RecordingTransport final : Transport {
    QString sentDir;
    QString point;
    SubmitResult submit(const Envelope &, const QByteArray &wire) override
    {
        if (point == u"before"_s)
            raise(SIGKILL);
        const auto received = QDir(sentDir).entryList(QDir::Files).size();
        QFile file(QDir(sentDir).filePath(QString::number(received + 1) + u".eml"_s));
        file.open(QIODevice::WriteOnly);
        file.write(wire);
        file.close();
        if (point == u"after"_s)
            raise(SIGKILL);
        return {};
    }
};

}   // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication application(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    auto store = LocalStore::open(root);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        return 3;
    }
    Outbox &outbox = store.value()->outbox();
    if (mode == u"enqueue"_s) {
        const int count = QString::fromLocal8Bit(argv[3]).toInt();
        std::printf("READY\n");
        std::fflush(stdout);
        for (int i = 1; i <= count; ++i) {
            MimeMessage message;
            message.setSubject(u"message %1"_s.arg(i));
            message.setPlainBody(QString(20000, u'x'));   // large enough to be killed mid-write now and then
            message.setAddresses(AddressField::To, u"a@example.org"_s);
            if (!outbox.enqueue(message))
                return 4;
        }
        return 0;
    }
    if (mode == u"deliver"_s && argc == 5) {
        RecordingTransport transport;
        transport.sentDir = QString::fromLocal8Bit(argv[3]);
        transport.point = QString::fromLocal8Bit(argv[4]);
        host::local::DeliveryLane lane(outbox, transport, nullptr);
        while (lane.next(QDateTime::currentDateTimeUtc()).kind == host::local::DeliveryStep::Kind::Done) {}
        return 0;
    }
    if (mode == u"service"_s && argc == 5) {
        TransportSettings settings;
        settings.url = QString::fromLocal8Bit(argv[3]);
        SystemClock clock;
        Throttle unlimited(QDir(root).filePath(u"throttle"_s), {});
        DeliveryService service(outbox, unlimited, clock);
        service.configure(
            {[settings] { return makeTransport(settings); }, {}, QString::fromLocal8Bit(argv[4]).toInt()});
        std::printf("READY\n");
        std::fflush(stdout);
        while (outbox.waitingCount() > 0)
            QThread::msleep(5);
        return 0;
    }
    return 2;
}
