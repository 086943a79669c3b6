#pragma once

#include "host/local/Clock.h"
#include "host/local/InboxReading.h"
#include "host/local/RunDatabase.h"
#include "host/signin/AccessTokens.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <thread>

namespace app {

// The inbox the host reads and how it signs in there.
struct InboxRequest {
    host::local::InboxSettings inbox;
    // The SMTP account's sign-in when the inbox signs in with it: the access token is taken on
    // the reading thread (renewing it may wait for the provider).
    std::shared_ptr<host::signin::AccessTokens> tokens;
};

// Reads the inbox for bounces, unsubscribe requests and complaints on a thread of its own, never
// the window thread: when asked (start, Send/Receive) and every N minutes. One read at a time; a
// read asked for while one goes starts when it ends.
class InboxReader final : public QObject
{
    Q_OBJECT

public:
    InboxReader(host::local::RunDatabase &database, const host::local::Clock &clock);
    ~InboxReader() override;   // waits for the read in hand

    // What to read from now on; intervalMinutes 0: only when asked.
    void configure(InboxRequest request, int intervalMinutes);
    bool configured() const { return m_request.inbox.kind != host::local::InboxSettings::Kind::None; }
    // Reads now, or once the read in hand ends. Nothing when no inbox is set up.
    void readNow();
    // Called by a timer: reads when the interval has passed since the last read began.
    void tick();
    bool reading() const { return m_reading; }

signals:
    // In the window thread, after each read: what it found, in words (or why it stopped).
    void finished(const QString &text, bool failed);

private:
    void done(const QString &text, bool failed);

    host::local::RunDatabase &m_database;
    const host::local::Clock &m_clock;
    InboxRequest m_request;
    int m_intervalMinutes = 0;
    QDateTime m_lastStart;
    bool m_reading = false;
    bool m_again = false;
    std::thread m_thread;
};

}   // namespace app
