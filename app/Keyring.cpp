#include "Keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString keyringService = u"Corvane"_s;

// The keychain library queues every job in one object that belongs to the thread of the first
// job and is not safe across threads, while renewed sign-ins are kept from delivery threads. So
// every job runs on one thread of its own, started on first use and stopped with the
// application.
std::mutex keyringMutex;
QThread *keyringThread = nullptr;    // kept for the process: the library's queue belongs to it
QObject *keyringContext = nullptr;   // lives in keyringThread

void stopKeyringThread()
{
    const std::lock_guard lock(keyringMutex);
    keyringThread->quit();
    keyringThread->wait();
}

QObject *keyringWorker()
{
    const std::lock_guard lock(keyringMutex);
    if (!keyringThread) {
        keyringThread = new QThread;
        keyringThread->setObjectName(u"Keyring"_s);
        keyringContext = new QObject;
        keyringContext->moveToThread(keyringThread);
    }
    if (!keyringThread->isRunning()) {
        keyringThread->start();
        qAddPostRoutine(stopKeyringThread);
    }
    return keyringContext;
}

// Runs `work` on the keyring's thread and waits for it here, on this thread's events (the
// desktop's keyring may ask the user to unlock it meanwhile).
void onKeyringThread(const std::function<void()> &work)
{
    QEventLoop loop;
    QMetaObject::invokeMethod(
        keyringWorker(),
        [&] {
            work();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
}

// Runs a keyring job to its end on the keyring's thread; the desktop's keyring answers
// asynchronously.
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
    std::optional<QString> password;
    onKeyringThread([&] {
        QKeychain::ReadPasswordJob job(keyringService);
        job.setAutoDelete(false);
        job.setKey(account);
        runJob(job);
        if (job.error() == QKeychain::NoError)
            password = job.textData();
    });
    return password;
}

mm::Result<> writeKeyringPassword(const QString &account, const QString &password)
{
    mm::Result<> result;
    onKeyringThread([&] {
        QKeychain::WritePasswordJob job(keyringService);
        job.setAutoDelete(false);
        job.setKey(account);
        job.setTextData(password);
        runJob(job);
        if (job.error() != QKeychain::NoError)
            result = mm::ResultError{job.errorString()};
    });
    return result;
}

mm::Result<> deleteKeyringPassword(const QString &account)
{
    mm::Result<> result;
    onKeyringThread([&] {
        QKeychain::DeletePasswordJob job(keyringService);
        job.setAutoDelete(false);
        job.setKey(account);
        runJob(job);
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            result = mm::ResultError{job.errorString()};
    });
    return result;
}

}   // namespace app
