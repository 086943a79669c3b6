/*
 * Sends mailings for a program without windows: it opens the message store, starts delivery in the
 * background and lets the caller queue copies and wait for them. open() tries the settings and
 * builds the session; send() then runs the send engine on the calling thread. Delivery reports
 * through signals handled directly on its own threads, which share the observers and the first
 * problem text with the caller under m_mutex. Both waits poll that problem, so they end when
 * delivery has failed. An observer sees only what comes after it is set, so it belongs before
 * send().
 */
#include "MailingSession.h"

#include "contacts/ContactLoader.h"
#include "host/Error.h"

#include <QDebug>
#include <QDir>
#include <QThread>

using namespace Qt::StringLiterals;

namespace cli {

std::shared_ptr<host::Folder> mailingSentFolder(host::local::LocalStore &store)
{
    auto sentItems = store.GetDefaultFolder(host::olFolderSentMail);
    host::FolderCollection &folders = sentItems->Folders();
    for (int i = 1; i <= folders.Count(); ++i) {
        auto folder = folders.Item(i);
        if (folder->Name() == contacts::sentFolderName)
            return folder;
    }
    // Reached only when no direct sub-folder has exactly this name, so a later call finds the
    // folder made here.
    return folders.Add(contacts::sentFolderName);
}

mm::Result<std::unique_ptr<MailingSession>> MailingSession::open(const SessionSettings &settings)
{
    try {
        // The result is dropped: this is a trial before the store is opened. Delivery gets its
        // transports from the function passed to configure().
        host::local::makeTransport(settings.transport);   // a setting that names no transport is said now
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
    auto store = host::local::LocalStore::open(
        settings.storeRoot, settings.syncToDisk ? host::local::maildir::Sync::Yes : host::local::maildir::Sync::No);
    if (!store)
        return mm::ResultError{store.error()};
    // Uses new directly because the constructor is private and std::make_unique could not reach
    // it.
    return std::unique_ptr<MailingSession>(new MailingSession(std::move(store).value(), settings));
}

// Members are initialised in the order the class declares them, not the order written here.
// m_store has to stay first, as the others are built from it, and m_clock and m_throttle have to
// precede m_delivery.
MailingSession::MailingSession(std::unique_ptr<host::local::LocalStore> store, const SessionSettings &settings)
    : m_store(std::move(store)),
      m_throttle(QDir(m_store->outbox().path()).filePath(u".throttle"_s), settings.throttle),
      m_delivery(m_store->outbox(), m_throttle, m_clock),
      m_factory(*m_store, m_delivery, settings.identity)
{
    // Done before configure() gives delivery its transport, so that what is found in flight is
    // left from earlier and not from this session.
    m_store->outbox().recoverInFlight(m_clock.now(), &m_recovery);   // as the host does at its start
    using host::local::DeliveryService;
    // Direct connections run the handler on the emitting thread. A queued one would need an event
    // loop on the receiver's thread, while the waits below only sleep and poll.
    QObject::connect(
        &m_delivery, &DeliveryService::outcome, &m_delivery,
        [this](const host::DeliveryOutcome &outcome) { observe(outcome); }, Qt::DirectConnection);
    QObject::connect(
        &m_delivery, &DeliveryService::throttled, &m_delivery,
        [this](const QDateTime &until) {
            // Copied under the lock and called outside it: an observer that calls problem() would
            // otherwise lock m_mutex twice on one thread, which std::mutex does not allow.
            std::function<void(const QDateTime &)> observer;
            {
                const std::lock_guard lock(m_mutex);
                observer = m_throttleObserver;
            }
            if (observer)
                observer(until);
        },
        Qt::DirectConnection);
    QObject::connect(
        &m_delivery, &DeliveryService::accountRefused, &m_delivery,
        [this](const QString &reply) {
            setProblem(u"The SMTP server refused the login: %1\nThe copies wait in the Outbox; check the user name and "
                       "the password (CORVANE_SMTP_PASSWORD or the desktop keyring)."_s.arg(reply));
        },
        Qt::DirectConnection);
    QObject::connect(
        &m_delivery, &DeliveryService::untrusted, &m_delivery,
        [this](const QString &reason) {
            setProblem(u"%1\nSending is paused; the copies wait in the Outbox. Name the server's certificate "
                       "authority in the host settings (TrustedCertificates) or, once its fingerprint is checked, "
                       "pin it (PinnedCertificate)."_s.arg(reason));
        },
        Qt::DirectConnection);
    QObject::connect(
        &m_delivery, &DeliveryService::failed, &m_delivery, [this](const QString &problem) { setProblem(problem); },
        Qt::DirectConnection);
    QObject::connect(
        &m_delivery, &DeliveryService::storeFailed, &m_delivery,
        [this](const QString &problem) {
            setProblem(u"Sending paused: %1\nThe copies not yet sent wait in the Outbox."_s.arg(problem));
        },
        Qt::DirectConnection);
    host::local::TransportSettings transport = settings.transport;
    transport.serverSizes = m_store->serverSizes();
    // Comes last, with the handlers already connected, so that no early report is lost. The
    // function holds its own copy of transport, because it can be called after this constructor
    // has returned.
    m_delivery.configure({[transport] { return host::local::makeTransport(transport); }, {}, settings.connections});
}

// m_mutex, the observers and m_problem are declared after m_delivery and so destroyed before it; a
// handler still running then would use dead members.
MailingSession::~MailingSession()
{
    m_delivery.stop();   // no delivery thread records an outcome while the members go
}

void MailingSession::setOutcomeObserver(std::function<void(const host::DeliveryOutcome &)> observer)
{
    // The lock protects the exchange only. A handler that has already taken its copy may still
    // call the old observer after this returns, so what that observer refers to must live on.
    const std::lock_guard lock(m_mutex);
    m_outcomeObserver = std::move(observer);
}

void MailingSession::setThrottleObserver(std::function<void(const QDateTime &)> observer)
{
    const std::lock_guard lock(m_mutex);
    m_throttleObserver = std::move(observer);
}

sending::PassResult MailingSession::send(const std::shared_ptr<host::MailItem> &templ,
                                         const sending::SendRequest &request, const host::RunSummary &run,
                                         const QList<int> &rows, sending::Progress &progress)
{
    try {
        // A folder that cannot be found or made ends the pass before any copy is made, with the
        // error in the result instead of an exception.
        templ->setSaveSentMessageFolder(mailingSentFolder(*m_store));
    } catch (const mm::Error &error) {
        return {0, false, error.description()};
    }
    sending::SendPorts ports{m_factory, m_store->runs(), progress};
    return sending::SendMassMail(ports, templ, request, run, rows);
}

bool MailingSession::waitForDelivery(const std::function<bool()> &tick)
{
    for (;;) {
        // Tested before idle(), so that a delivery that has stopped with nothing in hand is not
        // taken for success.
        if (!problem().isEmpty()) {
            // Delivery stopped: the copies still being written into the Outbox (here, or by a
            // delivery thread meanwhile) get their state before the caller reads the run's.
            host::local::Outbox &outbox = m_store->outbox();
            // enterWritten() runs at least once and again after each sleep until entering() is
            // false. tick is not called here, so the caller cannot cut this short.
            for (outbox.enterWritten(); outbox.entering(); outbox.enterWritten())
                QThread::msleep(1);
            return false;
        }
        if (m_delivery.idle())
            return true;
        // False without a problem text: the caller tells its own stop from a failed delivery by
        // asking problem().
        if (!tick())
            return false;
        QThread::msleep(5);
    }
}

bool MailingSession::waitForRoom(int copies, const std::function<bool()> &tick)
{
    for (;;) {
        if (!problem().isEmpty())
            return false;
        // With copies at 100, 100 waiting return at once and 101 wait. idle() also ends the wait,
        // since copies that are not due yet would otherwise hold the caller here.
        if (m_store->outbox().waitingCount() <= copies || m_delivery.idle())
            return true;
        if (!tick())
            return false;
        QThread::msleep(2);
    }
}

void MailingSession::retryNow()
{
    // The copies are made due before delivery wakes; woken first, it could find nothing due.
    m_store->outbox().retryNow();
    m_delivery.deliverNow();
}

void MailingSession::stopDelivery()
{
    m_delivery.stop();
}

QString MailingSession::problem() const
{
    // Read before the lock is taken, so that m_mutex is not held during a call into delivery,
    // whose threads lock it in the handlers.
    const bool paused = m_delivery.paused();
    const std::lock_guard lock(m_mutex);
    if (m_problem.isEmpty() && paused)   // the refusal is being reported
        return u"The SMTP server refused the login; the copies wait in the Outbox."_s;
    return m_problem;
}

void MailingSession::setProblem(const QString &problem)
{
    const std::lock_guard lock(m_mutex);
    // The first problem stays and later ones are dropped. Nothing clears it, not even retryNow(),
    // so from then on both waits return false.
    if (m_problem.isEmpty())
        m_problem = problem;
}

void MailingSession::observe(const host::DeliveryOutcome &outcome)
{
    // The copy also keeps the function alive if setOutcomeObserver replaces it during the call.
    std::function<void(const host::DeliveryOutcome &)> observer;
    {
        const std::lock_guard lock(m_mutex);
        observer = m_outcomeObserver;
    }
    if (observer)
        observer(outcome);
}

}   // namespace cli
