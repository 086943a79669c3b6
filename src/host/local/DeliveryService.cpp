/*
 * Moves due messages from the Outbox to a transport on background threads, each running the loop
 * in work(). One pass takes a step through its DeliveryLane: claim, hand over, submit, settle. It
 * then emits the result as a signal and, under m_mutex, decides whether to go on, sleep, pause or
 * open the breaker. The threads share the settings, the fault text and two counters, m_wakeups and
 * m_changes, that tell a waiting thread something happened since it last looked. m_mutex is
 * released around transport work, signals and the store probe, so the state is checked again from
 * the top of the loop afterwards.
 */
#include "DeliveryService.h"

#include "host/Error.h"

#include <algorithm>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// A sleeping thread looks at the clock again after this long at most, so a test clock that
// jumps ahead is noticed.
constexpr auto maxSleep = std::chrono::seconds(5);
// No more threads than this, whatever the setting says.
constexpr int maxConnections = 16;
// A store that could not be written is tried again after this long.
constexpr int probeSeconds = 60;

// An invalid time means nothing is scheduled and gives the longest sleep. Due in 2 s gives 2000
// ms, due in 90 s gives 5000 ms, and a time already past gives 0 rather than a negative wait.
std::chrono::milliseconds until(const QDateTime &now, const QDateTime &when)
{
    if (!when.isValid())
        return maxSleep;
    return std::clamp(std::chrono::milliseconds(now.msecsTo(when)), std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(maxSleep));
}

}   // namespace

DeliveryLane::DeliveryLane(Outbox &outbox, Transport &transport, Throttle *throttle,
                           std::function<void()> othersMayHelp)
    : m_outbox(outbox), m_transport(transport), m_throttle(throttle), m_othersMayHelp(std::move(othersMayHelp))
{
    m_outbox.laneOpened();
}

DeliveryLane::~DeliveryLane()
{
    // The message claimed ahead was never submitted, so it can go back. This comes before
    // laneClosed(), while the lane still counts as open. The destructor must not throw, hence the
    // catch.
    if (m_ahead) {
        try {
            m_outbox.release(*m_ahead);
        } catch (const mm::Error &) {   // left in flight: found in doubt at the next start, never lost
        }
    }
    m_outbox.laneClosed();
}

std::optional<Outbox::Claim> DeliveryLane::claim(const QDateTime &now, DeliveryStep &step)
{
    // The throttle's place is taken before the claim, so a held account leaves the message
    // unclaimed. A returned time means no place was taken, and there is nothing to give back.
    if (m_throttle) {
        if (const auto freeAt = m_throttle->acquire(now)) {
            step.kind = DeliveryStep::Kind::Throttled;
            step.until = *freeAt;
            return std::nullopt;
        }
    }
    // 0 stands for no recipient limit when there is no throttle. If no message was due, the place
    // just taken is returned, or idle polling would use up the account's allowance.
    auto claimed = m_outbox.claimNext(now, m_throttle ? m_throttle->limits().recipientsPerMessage : 0);
    if (!claimed && m_throttle)
        m_throttle->giveBack(now);
    return claimed;
}

DeliveryStep DeliveryLane::next(const QDateTime &now)
{
    DeliveryStep step;
    // Read before any claim, because the claims below may raise it; the comparison after them
    // tells whether this lane brought in copies.
    const quint64 entered = m_outbox.enteredCount();
    std::optional<Outbox::Claim> current;
    do {   // a message deleted by the user meanwhile is skipped
        // The message claimed ahead by the previous step goes first. When handOver() refuses it,
        // m_ahead is already empty, so the next round makes a fresh claim.
        current = std::exchange(m_ahead, std::nullopt);
        if (!current)
            current = claim(now, step);
        if (!current) {
            m_transport.closeIfIdle();
            return step;
        }
    } while (!m_outbox.handOver(*current));
    DeliveryStep unused;
    // Claimed before the submit so the transport can learn of it in time. Its throttle result is
    // dropped on purpose: the current message still has to go, and the next call asks the throttle
    // again.
    m_ahead = claim(now, unused);
    if (m_ahead && !m_ahead->envelope.recipients.isEmpty())
        m_transport.expectNext(m_ahead->envelope, m_ahead->wire);
    if (m_othersMayHelp && m_outbox.enteredCount() != entered)
        m_othersMayHelp();

    SubmitResult result;   // every recipient already done: the message is only filed
    if (!current->envelope.recipients.isEmpty())
        result = m_transport.submit(current->envelope, current->wire);
    if (result.status == SubmitResult::Status::AuthenticationFailure
        || result.status == SubmitResult::Status::Untrusted) {
        // The fault lies with the account or the server, not the message, so settle() is not
        // called. Both claims go back, and std::exchange empties m_ahead so the destructor does
        // not release it twice.
        m_outbox.release(*current);
        if (m_ahead)
            m_outbox.release(*std::exchange(m_ahead, std::nullopt));
        step.kind = result.status == SubmitResult::Status::Untrusted ? DeliveryStep::Kind::Untrusted
                                                                     : DeliveryStep::Kind::AccountRefused;
        step.reply = result.reply;
        step.fingerprint = result.fingerprint;
        return step;
    }
    step.kind = DeliveryStep::Kind::Done;
    step.outcome = m_outbox.settle(std::move(*current), result, now);
    return step;
}

DeliveryService::DeliveryService(Outbox &outbox, Throttle &throttle, const Clock &clock, QObject *parent)
    : QObject(parent), m_outbox(outbox), m_throttle(throttle), m_clock(clock)
{
    qRegisterMetaType<host::DeliveryOutcome>();
    // All the threads start here, whatever the setting; until configure() supplies a transport
    // factory they stand by. A later change of `connections` therefore only changes which of them
    // work.
    for (int i = 0; i < maxConnections; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

DeliveryService::~DeliveryService()
{
    stop();
}

void DeliveryService::stop()
{
    {
        // Set under the lock: otherwise a thread that had just tested its wait condition could
        // miss the notification. The destructor may follow an earlier stop(), and then finds no
        // thread joinable.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_standby.notify_all();
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

void DeliveryService::configure(DeliverySettings settings)
{
    {
        const std::lock_guard lock(m_mutex);
        m_settings = std::move(settings);
        // A new generation makes each delivering thread replace its transport. Both counters rise
        // because a thread may be waiting on either condition variable.
        ++m_generation;
        ++m_wakeups;
        ++m_changes;
        m_paused = false;
    }
    m_wake.notify_all();
    m_standby.notify_all();
}

void DeliveryService::deliverNow()
{
    {
        const std::lock_guard lock(m_mutex);
        m_probeAt = QDateTime();   // the user asks: the store is tried again at once
    }
    wakeSleepers();
    emit woken();
}

void DeliveryService::wakeSleepers()
{
    bool sleeping = false;
    {
        const std::lock_guard lock(m_mutex);
        // Counted even when nobody sleeps. If a thread read 7 before its step and this makes it 8
        // meanwhile, its following sleep() ends at once instead of missing the new message.
        ++m_wakeups;
        sleeping = m_sleeping > 0;
    }
    if (sleeping)   // called for every copy queued: threads busy delivering need no call
        m_wake.notify_all();
}

bool DeliveryService::idle() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_busy > 0)
            return false;
        // Waiting messages do not count here, since nothing will move them until the settings or
        // the store change.
        if (m_paused || !m_settings.makeTransport || !m_storeFault.isEmpty())
            return true;
    }
    if (m_outbox.inFlightCount() > 0 || m_outbox.entering())   // claimed ahead by a lane between two steps, or
        return false;                                          // written and not yet in the Outbox
    const QDateTime due = m_outbox.nextDue();
    return !due.isValid() || due > m_clock.now();
}

bool DeliveryService::paused() const
{
    const std::lock_guard lock(m_mutex);
    return m_paused;
}

QString DeliveryService::storeFault() const
{
    const std::lock_guard lock(m_mutex);
    return m_storeFault;
}

void DeliveryService::breakCircuit(const QString &problem, const QDateTime &now)
{
    // Several threads may fail in turn: the first reason is kept, while each failure sets the next
    // probe time anew.
    if (m_storeFault.isEmpty())
        m_storeFault = problem;
    m_probeAt = now.addSecs(probeSeconds);
}

QString DeliveryService::problem() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings.makeTransport ? QString() : m_settings.problem;
}

void DeliveryService::work(int index)
{
    std::unique_ptr<Transport> transport;
    std::unique_ptr<DeliveryLane> lane;
    int generation = -1;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const quint64 seen = m_wakeups;
        const quint64 seenChanges = m_changes;
        const auto sleep = [&](std::chrono::milliseconds duration) {
            ++m_sleeping;
            m_wake.wait_for(lock, duration, [&] { return m_stopping || m_wakeups != seen; });
            --m_sleeping;
        };
        // A thread with nothing it may deliver waits for new settings, the breaker or the stop.
        const auto standBy = [&] { m_standby.wait(lock, [&] { return m_stopping || m_changes != seenChanges; }); };
        // With 4 connections threads 0 to 3 deliver and 4 to 15 stand by. The lock was dropped
        // while closing, so the conditions are tested again before standing by.
        if (m_paused || !m_settings.makeTransport || index >= std::min(m_settings.connections, maxConnections)) {
            if (transport) {   // closed on this thread, where it was made
                lock.unlock();
                lane.reset();
                transport.reset();
                lock.lock();
                continue;
            }
            standBy();
            continue;
        }
        if (!m_storeFault.isEmpty()) {   // the breaker is open: one thread probes, all wait
            if (index != 0) {
                standBy();
                continue;
            }
            const QDateTime now = m_clock.now();
            if (m_probeAt.isValid() && now < m_probeAt) {
                sleep(until(now, m_probeAt));
                continue;
            }
            // The probe touches the store, so it runs without the lock. Thread 0 does it because
            // it is within any connection count above zero.
            lock.unlock();
            const auto writable = m_outbox.writable();
            lock.lock();
            if (!writable) {
                m_probeAt = now.addSecs(probeSeconds);
                continue;
            }
            m_storeFault.clear();
            ++m_wakeups;
            ++m_changes;
            lock.unlock();
            emit storeWritable();
            m_wake.notify_all();
            m_standby.notify_all();
            lock.lock();
            continue;
        }
        if (generation != m_generation) {
            const auto make = m_settings.makeTransport;
            generation = m_generation;
            lock.unlock();
            // The lane goes before the transport it refers to, and its destructor may still
            // release a message to the Outbox.
            lane.reset();
            transport.reset();
            try {
                transport = make();
            } catch (const mm::Error &error) {
                emit failed(error.description());
            }
            if (transport)
                lane = std::make_unique<DeliveryLane>(m_outbox, *transport, &m_throttle, [this] { wakeSleepers(); });
            lock.lock();
            if (!transport) {
                sleep(maxSleep);
                continue;
            }
        }

        // Raised before unlocking and lowered only after the signals below, so idle() cannot
        // report true while an outcome is still to be emitted.
        ++m_busy;
        lock.unlock();
        const QDateTime now = m_clock.now();
        DeliveryStep step;
        QString storeProblem;
        try {
            step = lane->next(now);
        } catch (const mm::Error &error) {
            // `step` keeps its default kind, Nothing, so the switch below emits no outcome for a
            // failed step.
            storeProblem = error.description();
        }
        // Delivery waits after these: the copies written meanwhile get their state first, so
        // whoever is told sees the state of every copy handed over.
        if (!storeProblem.isEmpty() || step.kind == DeliveryStep::Kind::AccountRefused
            || step.kind == DeliveryStep::Kind::Untrusted)
            m_outbox.enterWritten();
        if (!storeProblem.isEmpty())
            emit storeFailed(storeProblem);
        switch (step.kind) {
        case DeliveryStep::Kind::Done: emit outcome(step.outcome); break;
        case DeliveryStep::Kind::Throttled: emit throttled(step.until); break;
        case DeliveryStep::Kind::AccountRefused: emit accountRefused(step.reply); break;
        case DeliveryStep::Kind::Untrusted: emit untrusted(step.reply, step.fingerprint); break;
        case DeliveryStep::Kind::Nothing: break;
        }
        lock.lock();
        --m_busy;
        // After Done there is no wait: the loop claims again at once. The other results wait here
        // or at the top of the loop, where the pause and the breaker are tested.
        if (!storeProblem.isEmpty())
            breakCircuit(storeProblem, now);
        else if (step.kind == DeliveryStep::Kind::AccountRefused || step.kind == DeliveryStep::Kind::Untrusted)
            m_paused = true;
        else if (step.kind == DeliveryStep::Kind::Throttled)
            sleep(until(now, step.until));
        else if (step.kind == DeliveryStep::Kind::Nothing)
            sleep(until(now, m_outbox.nextDue()));
    }
    lock.unlock();
    lane.reset();
    transport.reset();
}

}   // namespace host::local
