#include "EnglishTexts.h"
#include "QtPrinters.h"
#include "SmtpServer.h"
#include "host/local/LocalStore.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;

// A mailing of a few hundred merged copies, killed at random moments again and again and
// continued after each restart: every row is received at most once, every row not received is
// in doubt, the run ends with no row left without a copy, and the store's rows agree with the
// Outbox: a row is in doubt exactly when its copy lies in the Outbox's in-doubt list.
TEST(RunKills, EveryRowIsReceivedOnceAcrossKillsAndContinues)
{
    const int rows = 300;
    QTemporaryDir dir;
    const QString root = dir.filePath(u"store"_s);
    SmtpServer mailServer;
    ASSERT_TRUE(mailServer.start());

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delayMs(5, 150);
    int kills = 0;
    bool finished = false;
    for (int round = 0; round < 40 && !finished; ++round) {
        QProcess child;
        child.start(QString::fromUtf8(RUN_CHILD), {root, mailServer.url(), QString::number(rows)});
        ASSERT_TRUE(child.waitForReadyRead(10000)) << child.readAllStandardError().toStdString();
        if (round < 30) {
            QThread::msleep(delayMs(random));
            ::kill(child.processId(), SIGKILL);
        }
        ASSERT_TRUE(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::CrashExit) {
            ++kills;
            continue;
        }
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        finished = round >= 30;
    }
    ASSERT_TRUE(finished);

    QMap<QString, int> received;
    for (const auto &message : mailServer.messages()) {
        for (const QString &recipient : message.recipients)
            ++received[recipient];
    }
    auto store = host::local::LocalStore::open(root);
    ASSERT_TRUE(store.ok());
    host::local::RunDatabase &runs = store.value()->runs();
    store.value()->outbox().recoverInFlight(QDateTime::currentDateTimeUtc());
    const host::RunSummary run = runs.runs().first();
    EXPECT_FALSE(run.unfinished());
    EXPECT_EQ(run.counts.rows, rows);
    const QList<host::RunRow> stored = runs.rows(run.id, host::RowFilter::All, 0, rows);
    ASSERT_EQ(stored.size(), rows);
    QSet<QString> outboxInDoubt;
    for (const auto &entry : store.value()->outbox().inDoubt()) {
        for (const QString &recipient : entry.recipients)
            outboxInDoubt.insert(recipient);
    }
    int inDoubt = 0;
    for (const host::RunRow &row : stored) {
        const std::string address = row.address.toStdString();
        EXPECT_LE(received.value(row.address), 1) << address << " was sent twice";
        EXPECT_TRUE(row.state == host::RowState::Delivered || row.state == host::RowState::InDoubt)
            << address << " ends " << int(row.state);
        EXPECT_EQ(row.state == host::RowState::InDoubt, outboxInDoubt.contains(row.address)) << address;
        if (row.state == host::RowState::Delivered)
            EXPECT_EQ(received.value(row.address), 1) << address << " is delivered but never arrived";
        inDoubt += row.state == host::RowState::InDoubt;
    }
    std::printf("%d kills, %d rows in doubt, %d rows received\n", kills, inDoubt, int(received.size()));
    EXPECT_GT(kills, 0);
    // Only what was in hand when a kill came is in doubt: a row being queued, a copy per connection.
    EXPECT_LE(inDoubt, 5 * kills);
}
