#include "DeliveryService.h"

#include "host/Error.h"

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// A sleeping thread looks at the clock again after this long at most, so a test clock that
// jumps ahead is noticed.
constexpr auto maxSleep = std::chrono::seconds(5);
// No more threads than this, whatever the setting says.
constexpr int maxConnections = 16;

std::chrono::milliseconds until(const QDateTime &now, const QDateTime &when)
{
    if (!when.isValid())
        return maxSleep;
    return std::clamp(std::chrono::milliseconds(now.msecsTo(when)), std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(maxSleep));
}

} // namespace

DeliveryStep deliverNext(Outbox &outbox, Transport &transport, Throttle *throttle, const QDateTime &now)
{
    DeliveryStep step;
    const int maxRecipients = throttle ? throttle->limits().recipientsPerMessage : 0;
    if (throttle) {
        if (const auto freeAt = throttle->acquire(now)) {
            step.kind = DeliveryStep::Kind::Throttled;
            step.until = *freeAt;
            return step;
        }
    }
    auto claim = outbox.claimNext(now, maxRecipients);
    if (!claim)
        return step;
    SubmitResult result;   // every recipient already done: the message is only filed
    if (!claim->envelope.recipients.isEmpty())
        result = transport.submit(claim->envelope, claim->wire);
    if (result.status == SubmitResult::Status::AuthenticationFailure) {
        outbox.release(*claim);
        step.kind = DeliveryStep::Kind::AccountRefused;
        step.reply = result.reply;
        return step;
    }
    step.kind = DeliveryStep::Kind::Done;
    step.outcome = outbox.settle(std::move(*claim), result, now);
    return step;
}

DeliveryService::DeliveryService(Outbox &outbox, Throttle &throttle, const Clock &clock, QObject *parent)
    : QObject(parent), m_outbox(outbox), m_throttle(throttle), m_clock(clock)
{
    qRegisterMetaType<host::DeliveryOutcome>();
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
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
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
        ++m_generation;
        ++m_wakeups;
        m_paused = false;
    }
    m_wake.notify_all();
}

void DeliveryService::deliverNow()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_wakeups;
    }
    m_wake.notify_all();
    emit woken();
}

bool DeliveryService::idle() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_busy > 0)
            return false;
        if (m_paused || !m_settings.makeTransport)
            return true;
    }
    const QDateTime due = m_outbox.nextDue();
    return !due.isValid() || due > m_clock.now();
}

bool DeliveryService::paused() const
{
    const std::lock_guard lock(m_mutex);
    return m_paused;
}

QString DeliveryService::problem() const
{
    const std::lock_guard lock(m_mutex);
    return m_settings.makeTransport ? QString() : m_settings.problem;
}

void DeliveryService::work(int index)
{
    std::unique_ptr<Transport> transport;
    int generation = -1;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const quint64 seen = m_wakeups;
        const auto sleep = [&](std::chrono::milliseconds duration) {
            m_wake.wait_for(lock, duration, [&] { return m_stopping || m_wakeups != seen; });
        };
        if (m_paused || !m_settings.makeTransport || index >= std::min(m_settings.connections, maxConnections)) {
            if (transport) {   // closed on this thread, where it was made
                lock.unlock();
                transport.reset();
                lock.lock();
                continue;
            }
            m_wake.wait(lock, [&] { return m_stopping || m_wakeups != seen; });
            continue;
        }
        if (generation != m_generation) {
            const auto make = m_settings.makeTransport;
            generation = m_generation;
            lock.unlock();
            transport.reset();
            try {
                transport = make();
            } catch (const mm::Error &error) {
                emit failed(error.description());
            }
            lock.lock();
            if (!transport) {
                sleep(maxSleep);
                continue;
            }
        }

        ++m_busy;
        lock.unlock();
        const QDateTime now = m_clock.now();
        DeliveryStep step;
        try {
            step = deliverNext(m_outbox, *transport, &m_throttle, now);
        } catch (const mm::Error &error) {
            emit failed(error.description());
        }
        switch (step.kind) {
        case DeliveryStep::Kind::Done:
            emit outcome(step.outcome);
            break;
        case DeliveryStep::Kind::Throttled:
            emit throttled(step.until);
            break;
        case DeliveryStep::Kind::AccountRefused:
            emit accountRefused(step.reply);
            break;
        case DeliveryStep::Kind::Nothing:
            break;
        }
        lock.lock();
        --m_busy;
        if (step.kind == DeliveryStep::Kind::AccountRefused)
            m_paused = true;
        else if (step.kind == DeliveryStep::Kind::Throttled)
            sleep(until(now, step.until));
        else if (step.kind == DeliveryStep::Kind::Nothing)
            sleep(until(now, m_outbox.nextDue()));
    }
    lock.unlock();
    transport.reset();
}

} // namespace host::local
