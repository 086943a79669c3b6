#include "SmtpPassword.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString keyringService = u"Corvane"_s;

// Runs a keyring job to its end; the desktop's keyring answers asynchronously.
void runJob(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

QString SmtpPassword::password(const QString &account)
{
    if (const auto kept = m_session.constFind(account); kept != m_session.constEnd())
        return *kept;
    QKeychain::ReadPasswordJob job(keyringService);
    job.setAutoDelete(false);
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::NoError) {
        m_session.insert(account, job.textData());
        return job.textData();
    }
    // No keyring service, no entry, or access refused: the user types it, once per session.
    const auto typed = m_prompts.password(nullptr, u"Password for %1:"_s.arg(account));
    if (!typed)
        return {};
    m_session.insert(account, *typed);
    return *typed;
}

mm::Result<> SmtpPassword::store(const QString &account, const QString &password)
{
    m_session.insert(account, password);
    QKeychain::WritePasswordJob job(keyringService);
    job.setAutoDelete(false);
    job.setKey(account);
    job.setTextData(password);
    runJob(job);
    if (job.error() != QKeychain::NoError) {
        return mm::ResultError{u"The desktop keyring did not take the password (%1); it is kept until the "
                               "program ends."_s.arg(job.errorString())};
    }
    return {};
}

} // namespace app
