/*
 * Runs one inbox read at a time on a worker thread and reports its outcome in the object's own
 * thread. readNow() starts the thread, which works on a copy of the request and posts done() back
 * through the event loop; done() emits the signal and starts a read asked for meanwhile. The
 * worker leaves m_reading, m_again and m_lastStart alone, so they need no lock.
 */
#include "InboxReader.h"

using namespace Qt::StringLiterals;

namespace app {

InboxReader::InboxReader(host::local::RunDatabase &database, const host::local::Clock &clock)
    : m_database(database), m_clock(clock)
{
}

InboxReader::~InboxReader()
{
    // Destroying a std::thread that is still joinable would end the program.
    if (m_thread.joinable())
        m_thread.join();
}

void InboxReader::configure(InboxRequest request, int intervalMinutes)
{
    m_request = std::move(request);
    m_intervalMinutes = intervalMinutes;
}

void InboxReader::readNow()
{
    if (!configured())
        return;
    // Several requests during one read set the same flag, so a single further read follows them.
    if (m_reading) {
        m_again = true;
        return;
    }
    if (m_thread.joinable())   // the last read has ended: its thread only finishes returning
        m_thread.join();
    m_reading = true;
    m_lastStart = m_clock.now();
    m_thread = std::thread([this, request = m_request] {
        host::local::InboxSettings inbox = request.inbox;
        QString problem;
        if (request.tokens) {
            const host::signin::AccessToken token = request.tokens->current();
            if (token.status == host::signin::AccessToken::Status::Ok)
                inbox.imap.accessToken = token.token;
            else
                problem = token.message;
        }
        QString text;
        bool failed = !problem.isEmpty();
        if (failed) {
            text = u"The inbox was not read: %1"_s.arg(problem);
        } else {
            const inbox::RepliesSummary summary = host::local::readInbox(inbox, m_database);
            text = host::local::summaryText(summary, inbox);
            if (!summary.note.isEmpty())
                text += u' ' + summary.note;
            if (!summary.error.isEmpty()) {
                failed = true;
                text = u"The inbox %1 could not be read to its end: %2 (%3)"_s.arg(inbox.name(), summary.error, text);
            }
        }
        QMetaObject::invokeMethod(
            this, [this, text, failed] { done(text, failed); }, Qt::QueuedConnection);
    });
}

void InboxReader::tick()
{
    if (m_intervalMinutes <= 0 || m_reading)
        return;
    // With an interval of 15 and a read begun at 10:00, the first tick at or after 10:15 reads
    // again; before any read has begun, the first tick reads at once.
    if (!m_lastStart.isValid() || m_clock.now() >= m_lastStart.addSecs(qint64(m_intervalMinutes) * 60))
        readNow();
}

void InboxReader::done(const QString &text, bool failed)
{
    // Cleared before the signal and before readNow() below, which would otherwise only set m_again
    // once more.
    m_reading = false;
    emit finished(text, failed);
    if (m_again) {
        m_again = false;
        readNow();
    }
}

}   // namespace app
