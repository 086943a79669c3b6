/*
 * Turns the keyring's asynchronous jobs into calls that return a result. Each function sets up a
 * job on the stack, lets runJob() wait for it and then turns the job's error code into its own
 * kind of result.
 */
#include "Keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString keyringService = u"Corvane"_s;

// Runs a keyring job to its end; the desktop's keyring answers asynchronously.
void runJob(QKeychain::Job &job)
{
    // The nested loop goes on handling the program's other events, so windows can react and state
    // can change before a keyring call returns.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

}   // namespace

std::optional<QString> readKeyringPassword(const QString &account)
{
    QKeychain::ReadPasswordJob job(keyringService);
    // The job lives on the stack; by default it would delete itself after finishing.
    job.setAutoDelete(false);
    job.setKey(account);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

mm::Result<> writeKeyringPassword(const QString &account, const QString &password)
{
    QKeychain::WritePasswordJob job(keyringService);
    job.setAutoDelete(false);
    job.setKey(account);
    job.setTextData(password);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        return mm::ResultError{job.errorString()};
    return {};
}

mm::Result<> deleteKeyringPassword(const QString &account)
{
    QKeychain::DeletePasswordJob job(keyringService);
    job.setAutoDelete(false);
    job.setKey(account);
    runJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return mm::ResultError{job.errorString()};
    return {};
}

}   // namespace app
