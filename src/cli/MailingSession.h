#pragma once

#include "host/Delivery.h"
#include "host/Result.h"
#include "host/local/Clock.h"
#include "host/local/DeliveryService.h"
#include "host/local/InboxReading.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "host/local/Throttle.h"
#include "host/local/Transport.h"
#include "sending/SendMassMail.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace cli {

// How a session's store and delivery are set up: from the host's settings, or by a test.
struct SessionSettings {
    QString storeRoot;
    bool syncToDisk = false;
    host::local::TransportSettings transport;
    int connections = 4;
    host::local::ThrottleLimits throttle;   // all 0: no limits
    qint64 messageSizeLimit = 0;            // the largest message in bytes; 0: none
    host::local::Identity identity;
    host::local::InboxSettings inbox;   // --read-replies: with its password or access token
    int softBounceLimit = 3;            // soft bounces from this many copies suppress an address
};

// The store, its delivery and the host's objects for a program that sends mailings without a
// window, as the host sets them up: copies filed in Sent Items' "Corvane Mass Mailer" folder,
// each row's hand-over and outcome recorded by the store.
class MailingSession
{
public:
    // Opens the store (recovering messages a killed program left in flight) and starts
    // delivery. Fails when the store cannot be opened or the transport setting names none.
    static mm::Result<std::unique_ptr<MailingSession>> open(const SessionSettings &settings);
    ~MailingSession();
    MailingSession(const MailingSession &) = delete;
    MailingSession &operator=(const MailingSession &) = delete;

    host::local::LocalStore &store() { return *m_store; }
    host::local::LocalObjectFactory &factory() { return m_factory; }
    host::local::RunDatabase &runs() { return m_store->runs(); }
    // What the start-up recovery could not do (each file left as it was).
    const QStringList &recoveryProblems() const { return m_recovery; }

    // Called on a delivery thread with every outcome, after the store recorded it.
    void setOutcomeObserver(std::function<void(const host::DeliveryOutcome &)> observer);
    // Called on a delivery thread when the account's limits hold every message until `until`.
    void setThrottleObserver(std::function<void(const QDateTime &until)> observer);

    // Runs the send engine over `rows` of the request on this thread; the template's sent copies
    // are filed in the mailing folder of Sent Items. Delivery goes on in the background.
    sending::PassResult send(const std::shared_ptr<host::MailItem> &templ, const sending::SendRequest &request,
                             const host::RunSummary &run, const QList<int> &rows, sending::Progress &progress);

    // Waits until no message is being handed over and none is due now, calling `tick` every few
    // milliseconds; returns false when `tick` returned false (stop waiting) or delivery stopped
    // for good (the login was refused, the store cannot be written): problem() says why.
    bool waitForDelivery(const std::function<bool()> &tick);
    // Waits while more than `copies` wait in the Outbox and delivery has some due now, calling
    // `tick` every few milliseconds: a long list is queued no faster than it is delivered.
    // Returns false as waitForDelivery does.
    bool waitForRoom(int copies, const std::function<bool()> &tick);
    // Every copy that waits in the Outbox is due now, and delivery wakes.
    void retryNow();
    // Ends delivery after the messages in hand; what waits stays in the Outbox.
    void stopDelivery();
    QString problem() const;

private:
    MailingSession(std::unique_ptr<host::local::LocalStore> store, const SessionSettings &settings);
    void observe(const host::DeliveryOutcome &outcome);
    void setProblem(const QString &problem);

    std::unique_ptr<host::local::LocalStore> m_store;
    QStringList m_recovery;
    host::local::SystemClock m_clock;
    host::local::Throttle m_throttle;
    host::local::DeliveryService m_delivery;
    host::local::LocalObjectFactory m_factory;

    mutable std::mutex m_mutex;   // guards the members below; outcomes come on delivery threads
    std::function<void(const host::DeliveryOutcome &)> m_outcomeObserver;
    std::function<void(const QDateTime &)> m_throttleObserver;
    QString m_problem;
};

// The Sent Items sub-folder that a mailing's copies are filed in, made when it is missing.
std::shared_ptr<host::Folder> mailingSentFolder(host::local::LocalStore &store);

}   // namespace cli
