#pragma once

#include "Clock.h"
#include "Outbox.h"
#include "Throttle.h"
#include "Transport.h"
#include "host/Delivery.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host::local {

// What the host's objects call when a message was submitted: delivery should start now.
class DeliveryTrigger
{
public:
    virtual ~DeliveryTrigger() = default;
    virtual void deliverNow() = 0;
};

// One step of delivery: the next due message claimed, handed to the transport and filed.
struct DeliveryStep {
    enum class Kind {
        Nothing,          // no message is due
        Done,             // `outcome` tells what became of the message
        Throttled,        // a limit of the account holds every message until `until`
        AccountRefused,   // the server refused the login (`reply`); the message waits untouched
        Untrusted,        // the server could not be verified (`reply`); the message waits untouched
    };
    Kind kind = Kind::Nothing;
    host::DeliveryOutcome outcome;
    QDateTime until;
    QString reply;
    QString fingerprint;   // Untrusted: of the server's certificate, if it sent one
};

// One delivery thread's way through the Outbox: each step claims the due message (and the one
// after it, so the transport may open its transaction ahead), hands it over and files it.
// A message claimed ahead and not sent goes back to the Outbox when the lane ends. While a lane
// is open, the copies of runs the sender writes enter the Outbox through the lanes' claims.
class DeliveryLane
{
public:
    // The throttle may be null (no limits). othersMayHelp, when given, is called when this lane's
    // claim brought written copies into the Outbox: other lanes may take some.
    DeliveryLane(Outbox &outbox, Transport &transport, Throttle *throttle, std::function<void()> othersMayHelp = {});
    ~DeliveryLane();
    DeliveryLane(const DeliveryLane &) = delete;
    DeliveryLane &operator=(const DeliveryLane &) = delete;

    // Throws mm::Error when the store cannot be written.
    DeliveryStep next(const QDateTime &now);

private:
    std::optional<Outbox::Claim> claim(const QDateTime &now, DeliveryStep &step);

    Outbox &m_outbox;
    Transport &m_transport;
    Throttle *m_throttle;
    std::function<void()> m_othersMayHelp;
    std::optional<Outbox::Claim> m_ahead;
};

// How the account delivers.
struct DeliverySettings {
    std::function<std::unique_ptr<Transport>()> makeTransport;   // null: no transport can be made
    QString problem;                                             // why not, when null
    int connections = 4;                                         // delivery threads, each with its connection
};

// Delivers the Outbox in the background: up to `connections` threads, each keeping its own
// transport (an SMTP connection stays open across messages), take the due messages oldest
// first. deliverNow() only wakes them. Every outcome is emitted as a signal, from a delivery
// thread: receivers in a window thread get it queued. A refused login pauses the account
// until configure() is called again; a stuck or refused message never blocks the others. A store
// that cannot be written stops every thread (a circuit breaker: nothing more is sent that could
// not be recorded) until a probe finds it writable again, every minute or at deliverNow().
class DeliveryService final : public QObject, public DeliveryTrigger
{
    Q_OBJECT

public:
    DeliveryService(Outbox &outbox, Throttle &throttle, const Clock &clock, QObject *parent = nullptr);
    ~DeliveryService() override;

    // New settings apply from the next message on; a paused account resumes.
    void configure(DeliverySettings settings);
    void deliverNow() override;
    // Ends the threads after the messages in hand; called by the destructor.
    void stop();

    // No message is being handed over and none is due now.
    bool idle() const;
    bool paused() const;
    QString problem() const;
    // Why the store cannot be written while delivery waits for it; empty when it can.
    QString storeFault() const;

signals:
    // deliverNow() was called: a message may have been queued.
    void woken();
    void outcome(const host::DeliveryOutcome &outcome);
    void throttled(const QDateTime &until);
    void accountRefused(const QString &reply);
    // Sending paused: the server could not be verified (certificate, STARTTLS); says why.
    void untrusted(const QString &reason, const QString &fingerprint);
    // No transport could be made.
    void failed(const QString &problem);
    // The store could not be written: delivery waits until it can (storeWritable).
    void storeFailed(const QString &problem);
    void storeWritable();

private:
    void work(int index);
    // Wakes the delivering threads that sleep.
    void wakeSleepers();
    // With m_mutex held: the store failed; every thread waits for the next probe.
    void breakCircuit(const QString &problem, const QDateTime &now);

    Outbox &m_outbox;
    Throttle &m_throttle;
    const Clock &m_clock;

    mutable std::mutex m_mutex;          // guards the members below
    std::condition_variable m_wake;      // threads that deliver wait here for work
    std::condition_variable m_standby;   // the others (beyond the connections, paused, no transport,
                                         // the breaker open) for a change of that
    DeliverySettings m_settings;
    int m_generation = 0;   // changes with the settings: threads make new transports
    quint64 m_wakeups = 0;
    quint64 m_changes = 0;   // settings, breaker closed
    int m_sleeping = 0;      // threads waiting on m_wake
    int m_busy = 0;
    bool m_paused = false;
    bool m_stopping = false;
    QString m_storeFault;   // why the store cannot be written; empty when it can
    QDateTime m_probeAt;    // when the store is tried again
    std::vector<std::thread> m_threads;
};

}   // namespace host::local
