// Reading an inbox: MESSAGES messages of which BOUNCES are bounces, in a real Dovecot on
// loopback behind latency-proxy (a server DELAY ms away each way). Measured side by side in
// one run: a plain Python imaplib fetch of the same messages, the reader recognising each and
// matching it to its row, and a second read with nothing new.
//   inbox_read [MESSAGES] [BOUNCES] [DELAY_MS]
#include "ImapServer.h"
#include "SmtpServer.h"

#include "inbox/ImapInbox.h"
#include "inbox/Recognizer.h"
#include "inbox/RowMatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(MM_TEST_DATA_DIR "/inbox/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The copies of a large run: row n went to user-n@example.org as <bench-n@corvane.test>.
class BenchCopies final : public inbox::SentCopies
{
public:
    explicit BenchCopies(int rows)
    {
        for (int row = 1; row <= rows; ++row) {
            const inbox::CopyRow copy{u"bench-run"_s, row, u"user-%1@example.org"_s.arg(row)};
            m_byId.insert(u"bench-%1@corvane.test"_s.arg(row), copy);
            m_byAddress.insert(copy.address, copy);
        }
    }
    QList<inbox::CopyRow> rowsOfCopy(const QString &messageId) const override
    {
        const auto found = m_byId.constFind(messageId);
        return found == m_byId.cend() ? QList<inbox::CopyRow>{} : QList<inbox::CopyRow>{*found};
    }
    std::optional<inbox::CopyRow> row(const QString &, int) const override { return std::nullopt; }
    QByteArray unsubscribeKey(const QString &) const override { return {}; }
    std::optional<inbox::CopyRow> lastRowTo(const QString &address) const override
    {
        const auto found = m_byAddress.constFind(address.toLower());
        return found == m_byAddress.cend() ? std::nullopt : std::optional<inbox::CopyRow>(*found);
    }

private:
    QHash<QString, inbox::CopyRow> m_byId;
    QHash<QString, inbox::CopyRow> m_byAddress;
};

// Bounces in five servers' shapes, each about row n; the rest are ordinary mail of about 3 KB.
QByteArray message(int n, bool bounce)
{
    static const QList<std::pair<QByteArray, std::pair<QByteArray, QByteArray>>> shapes = {
        {fixture("dsn-full-message.eml"), {"copy2@corvane.test", "bob@example.org"}},
        {fixture("dsn-headers-only.eml"), {"copy3@corvane.test", "carol@example.net"}},
        {fixture("exim-hard.eml"), {"copy6@corvane.test", "frank@example.org"}},
        {fixture("qmail.eml"), {"copy2@corvane.test", "bob@example.org"}},
        {fixture("m365-ndr.eml"), {"copy6@corvane.test", "frank@example.org"}}};
    static const QByteArray ordinary = [] {
        QByteArray text = fixture("ordinary-reply.eml");
        while (text.size() < 3000)
            text += "We read your news with interest and would like to hear more about the spring season.\n";
        return text;
    }();
    if (!bounce)
        return QByteArray(ordinary).replace("reply-1@example.org", "reply-" + QByteArray::number(n) + "@example.org");
    const auto &[text, names] = shapes[n % shapes.size()];
    // The M365 notice says its words in base64 HTML too; the address there stays the fixture's.
    return QByteArray(text)
        .replace(names.first, "bench-" + QByteArray::number(n) + "@corvane.test")
        .replace(names.second, "user-" + QByteArray::number(n) + "@example.org");
}

QString latencyProxy()
{
    const QString beside = QStringLiteral(MM_LATENCY_PROXY);
    return QFile::exists(beside) ? beside : QStandardPaths::findExecutable(u"latency-proxy"_s);
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int total = args.size() > 1 ? args[1].toInt() : 10000;
    const int bounces = args.size() > 2 ? args[2].toInt() : 2000;
    const int delay = args.size() > 3 ? args[3].toInt() : 10;

    TestCertificate certificate;
    ImapServer server;
    if (!certificate.create() || !server.start(certificate.certFile(), certificate.keyFile())) {
        std::fprintf(stderr, "cannot start the IMAP server\n");
        return 1;
    }
    // Bounces spread evenly among the ordinary mail.
    for (int n = 1; n <= total; ++n)
        server.deliver(message(n, bounces > 0 && n % (total / bounces) == 0));

    QProcess proxy;
    quint16 port = server.port();
    if (delay > 0) {
        proxy.start(latencyProxy(),
                    {u"--listen"_s, u"0"_s, u"--to"_s, u"127.0.0.1:%1"_s.arg(server.port()), u"--delay-ms"_s,
                     QString::number(delay), u"--lifetime"_s, u"3600"_s});
        QByteArray said;
        while (!said.contains('\n') && proxy.waitForReadyRead(10000))
            said += proxy.readAllStandardOutput();
        port = said.mid(said.indexOf("PROXY_PORT=") + 11).split(' ').first().trimmed().toUShort();
        if (port == 0) {
            std::fprintf(stderr, "latency-proxy did not start: %s\n", said.constData());
            return 1;
        }
    }

    const auto python = [&] {
        QProcess fetch;
        fetch.start(u"/usr/bin/python3"_s,
                    {QStringLiteral(MM_PYTHON_FETCH), u"127.0.0.1"_s, QString::number(port), ImapServer::user(),
                     ImapServer::password(), certificate.certFile()});
        fetch.waitForFinished(-1);
        const QByteArray line = fetch.readAllStandardOutput().trimmed();
        std::printf("python imaplib fetch: %s\n", line.constData());
        const QList<QByteArray> words = line.split(' ');
        return words.size() >= 4 ? words[0].toDouble() / words[3].toDouble() : 0.0;
    };

    inbox::ImapSettings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = port;
    settings.user = ImapServer::user();
    settings.password = ImapServer::password();
    settings.caFile = certificate.certFile();
    inbox::ImapInbox reader(settings);
    const BenchCopies copies(total);

    inbox::InboxCursor cursor;
    // recognising: each message recognised and matched to its row, as the program does; else
    // only fetched, to show what recognising costs.
    const auto ours = [&](bool recognising) {
        int matched = 0;
        QElapsedTimer timer;
        timer.start();
        const inbox::ReadResult result = reader.readNew({}, [&](const QByteArray &bytes) {
            if (recognising)
                matched += int(inbox::matchRows(inbox::recognise(bytes), copies).size());
            return inbox::Handled::Left;
        });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("reader, %s: %d messages, %d bounces matched to rows in %.3f s%s%s\n",
                    recognising ? "recognising and matching" : "fetching only", result.read, matched, seconds,
                    result.error.isEmpty() ? "" : ": ", qPrintable(result.error));
        cursor = result.cursor;
        return result.read / seconds;
    };

    std::printf("%d messages (%d bounces), server %d ms away each way\n", total, bounces, delay);
    const double pythonFirst = python();   // also warms the server's indexes for both
    const double oursFirst = ours(true);
    const double fetchOnly = ours(false);
    const double pythonSecond = python();
    const double oursSecond = ours(true);
    const double pythonRate = std::max(pythonFirst, pythonSecond), ourRate = std::max(oursFirst, oursSecond);

    QElapsedTimer timer;
    timer.start();
    const inbox::ReadResult again = reader.readNew(cursor, [](const QByteArray &) { return inbox::Handled::Left; });
    const double secondRead = double(timer.nsecsElapsed()) / 1e9;

    std::printf("python imaplib: %.0f messages/s; reader: %.0f messages/s (fetching only: %.0f); ratio %.2f "
                "(goal >= 0.5)\n",
                pythonRate, ourRate, fetchOnly, ourRate / pythonRate);
    std::printf("second read, nothing new: %d messages in %.3f s (goal < 1 s)\n", again.read, secondRead);
    proxy.kill();
    proxy.waitForFinished();
    return 0;
}
