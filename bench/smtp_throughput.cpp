// Delivers prepared one-recipient messages of about 2 KB through SmtpTransport, all on one
// connection, and prints how many messages per second went through.
//
//   smtp_throughput smtp://127.0.0.1:PORT [--count N] [--size BYTES] [--sample FILE]
//
// --sample writes one of the messages with LF line ends, the form smtp-source -F reads,
// so the reference run can send messages of exactly the same size.

#include "host/local/SmtpTransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <cstdio>

using namespace Qt::StringLiterals;
using host::local::Envelope;
using host::local::SmtpTransport;
using host::local::TransportSettings;

namespace {

// Measures how fast SmtpTransport hands over mail. All messages are built before the clock starts,
// so the timed loop holds little besides the submit calls and the summing of new connections. The
// first refused message ends the program with code 1 and no rate is printed. Each message carries
// its number in Subject and Message-ID and is filled up with body text to the requested size.
QByteArray benchMessage(int number, int size)
{
    // With a one-digit number the headers and the blank line take 216 bytes; each further digit
    // adds two, as the number appears twice.
    QByteArray message = "From: Bench Sender <sender@example.org>\r\n"
                         "To: Bench Recipient <recipient@example.org>\r\n"
                         "Subject: Benchmark message "
        + QByteArray::number(number)
        + "\r\n"
          "Message-ID: <bench."
        + QByteArray::number(number)
        + "@example.org>\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=us-ascii\r\n"
          "\r\n";
    // A full body line is 76 bytes with its CRLF.
    const QByteArray line = QByteArray(74, 'x') + "\r\n";
    while (message.size() + line.size() <= size)
        message += line;
    // The last line fills the gap, its CRLF included. For message 0 and size 2048, 24 full lines
    // bring 216 bytes to 2040, and six 'y' plus CRLF give 2048. A gap under two bytes still gets
    // the CRLF, and a size below the headers gives the headers and one CRLF.
    message += QByteArray(qMax(0, int(size - message.size()) - 2), 'y') + "\r\n";
    return message;
}

bool writeSample(const QString &path, QByteArray message)
{
    QFile file(path);
    // The by-value parameter lets replace() edit the text in place without touching the caller's
    // message.
    return file.open(QIODevice::WriteOnly) && file.write(message.replace("\r\n", "\n")) > 0;
}

}   // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"SMTP throughput of SmtpTransport over one connection."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"url"_s, u"smtp://host:port of the receiving server"_s);
    const QCommandLineOption countOption(u"count"_s, u"Messages to send."_s, u"N"_s, u"10000"_s);
    const QCommandLineOption sizeOption(u"size"_s, u"Bytes per message."_s, u"BYTES"_s, u"2048"_s);
    const QCommandLineOption sampleOption(u"sample"_s, u"Write one message with LF ends here."_s, u"FILE"_s);
    parser.addOptions({countOption, sizeOption, sampleOption});
    parser.process(app);
    // showHelp() ends the process with code 2, so the code below can rely on exactly one URL.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const int count = parser.value(countOption).toInt();
    const int size = parser.value(sizeOption).toInt();

    QList<QByteArray> messages;
    for (int number = 0; number < count; ++number)
        messages.append(benchMessage(number, size));
    // The sample is message 0 whatever the count, and the run goes on to send after writing it.
    if (parser.isSet(sampleOption) && !writeSample(parser.value(sampleOption), benchMessage(0, size))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(sampleOption)));
        return 1;
    }

    TransportSettings settings;
    settings.url = parser.positionalArguments().constFirst();
    SmtpTransport transport(settings);
    const Envelope envelope{u"sender@example.org"_s, {u"recipient@example.org"_s}};

    long connections = 0;
    QElapsedTimer timer;
    timer.start();
    for (int number = 0; number < count; ++number) {
        const auto result = transport.submit(envelope, messages[number]);
        if (!result.accepted()) {
            std::fprintf(stderr, "message %d failed: %s\n", number + 1, qPrintable(result.reply));
            return 1;
        }
        // Summed over the run, this shows in the last line whether the connection was really kept.
        connections += transport.lastNewConnections();
    }
    // Closing comes before the clock is read, so its cost counts in the rate.
    transport.closeConnection();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("SmtpTransport: %d messages, %d bytes each, %ld connection(s), %.3f s, %.1f msgs/s\n", count,
                int(messages.constFirst().size()), connections, seconds, count / seconds);
    return 0;
}
