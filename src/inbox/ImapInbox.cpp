/*
 * Reads the messages of an IMAP folder that lie above a stored UID, passes their bytes to the
 * caller's handler and, if asked, moves the recognised ones to another folder. readNew() opens a
 * session, lists the new UIDs and then fetches one batch while a worker thread handles the one
 * before. Only the thread in readNew() touches the IMAP session; the worker sees nothing but
 * message bytes. The helpers throw Failure, which readNew() turns into the result's error, so
 * progress made until then is still returned.
 */
#include "ImapInbox.h"

#include "host/Error.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include <libetpan/libetpan.h>

#include <algorithm>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;

namespace inbox {

namespace {

constexpr int batchSize = 200;   // messages per FETCH: bounded memory, few round trips

// libetpan's stream over a Qt TLS socket. libetpan's own TLS does not verify the server's
// certificate; Qt's does, with the system's certificates and the configured ones.
struct TlsLink {
    QSslSocket socket;
    int timeoutMs = 60000;
};

TlsLink *linkOf(mailstream_low *stream)
{
    return static_cast<TlsLink *>(stream->data);
}

// Waits only when nothing is buffered and then returns what there is, which may be less than
// count. A timeout or a closed connection gives -1.
ssize_t linkRead(mailstream_low *stream, void *buffer, size_t count)
{
    QSslSocket &socket = linkOf(stream)->socket;
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(linkOf(stream)->timeoutMs))
        return -1;
    return ssize_t(socket.read(static_cast<char *>(buffer), qint64(count)));
}

ssize_t linkWrite(mailstream_low *stream, const void *buffer, size_t count)
{
    QSslSocket &socket = linkOf(stream)->socket;
    const qint64 written = socket.write(static_cast<const char *>(buffer), qint64(count));
    // write() only fills Qt's buffer, and this thread runs no event loop meanwhile, so the data is
    // pushed out here. The timeout applies to each wait, not to the whole write.
    while (written >= 0 && socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(linkOf(stream)->timeoutMs))
            return -1;
    }
    return ssize_t(written);
}

int linkClose(mailstream_low *stream)
{
    linkOf(stream)->socket.abort();
    return 0;
}

// There is no descriptor to offer: reading the raw one would bypass Qt's decryption and buffers.
int linkFd(mailstream_low *)
{
    return -1;
}

// The stream owns its TlsLink, so the socket goes first and the stream's own structure last.
void linkFree(mailstream_low *stream)
{
    delete linkOf(stream);
    stream->data = nullptr;
    free(stream);   // NOLINT(cppcoreguidelines-no-malloc): libetpan allocated it
}

// Entries match libetpan's driver fields by position; the null ones are optional operations, such
// as cancelling and idling, that this stream does not offer.
mailstream_low_driver linkDriver = {
    linkRead, linkWrite, linkClose, linkFd, linkFree, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ImapFree {
    void operator()(mailimap *imap) const { mailimap_free(imap); }
};
using Imap = std::unique_ptr<mailimap, ImapFree>;

QString responseOf(mailimap *imap)
{
    return imap->imap_response ? QString::fromUtf8(imap->imap_response).trimmed() : QString();
}

// Thrown inside a session, turned into the read's error.
struct Failure {
    QString text;
};

// A greeting reports success with one of the two authentication codes, so all three count as
// success. The server's own words are preferred to libetpan's number. Since this throws, callers
// free their libetpan sets and keys before calling it.
void check(int code, mailimap *imap, const QString &what)
{
    if (code == MAILIMAP_NO_ERROR || code == MAILIMAP_NO_ERROR_AUTHENTICATED
        || code == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
        return;
    const QString reply = responseOf(imap);
    throw Failure{reply.isEmpty() ? u"%1 failed (libetpan error %2)."_s.arg(what).arg(code)
                                  : u"%1 failed: %2"_s.arg(what, reply)};
}

// Waits for the TLS handshake; the server's certificate and name are verified.
void awaitEncrypted(TlsLink &link, const ImapSettings &settings)
{
    if (link.socket.waitForEncrypted(link.timeoutMs))
        return;
    QStringList reasons;
    for (const QSslError &error : link.socket.sslHandshakeErrors())
        reasons.append(error.errorString());
    throw Failure{u"No secure connection to the IMAP server %1:%2: %3"_s.arg(
        settings.host, QString::number(settings.port),
        reasons.isEmpty() ? link.socket.errorString() : reasons.join(u"; "_s))};
}

// One connection, signed in, with the folder selected.
Imap openSession(const ImapSettings &settings)
{
    // Until the stream takes over, this pointer owns the socket, so a Failure during connecting or
    // the handshake still frees it.
    auto owned = std::make_unique<TlsLink>();
    TlsLink &link = *owned;
    link.timeoutMs = settings.timeoutSeconds * 1000;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!settings.caFile.isEmpty())
        tls.addCaCertificates(settings.caFile);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    link.socket.setSslConfiguration(tls);
    if (settings.security == ImapSecurity::Tls) {
        link.socket.connectToHostEncrypted(settings.host, settings.port);
        awaitEncrypted(link, settings);
    } else {
        link.socket.connectToHost(settings.host, settings.port);
        if (!link.socket.waitForConnected(link.timeoutMs))
            throw Failure{u"No connection to the IMAP server %1:%2: %3"_s.arg(
                settings.host, QString::number(settings.port), link.socket.errorString())};
    }
    mailstream_low *low = mailstream_low_new(owned.get(), &linkDriver);
    if (!low)
        throw Failure{u"Out of memory."_s};
    // From here freeing the low stream deletes the link through linkFree(); keeping ownership as
    // well would delete it twice. The reference above stays usable because the object itself does
    // not move.
    owned.release();   // the stream owns it now
    mailstream *stream = mailstream_new(low, 8192);
    if (!stream) {
        mailstream_low_free(low);
        throw Failure{u"Out of memory."_s};
    }
    Imap imap(mailimap_new(0, nullptr));
    check(mailimap_connect(imap.get(), stream), imap.get(), u"Greeting the IMAP server"_s);
    // This has to come after the greeting and before signing in, so that the password or token is
    // only sent encrypted.
    if (settings.security == ImapSecurity::StartTls) {
        check(mailimap_starttls(imap.get()), imap.get(), u"Starting TLS (STARTTLS)"_s);
        // Anything the server sent after its answer came in clear and could be anyone's.
        if (stream->read_buffer_len > 0 || link.socket.bytesAvailable() > 0)
            throw Failure{u"The IMAP server %1 sent data in clear after STARTTLS; the connection was closed."_s.arg(
                settings.host)};
        // libetpan has only exchanged the STARTTLS command; the handshake is Qt's. The stream
        // keeps using the same socket, so everything after this is encrypted without replacing the
        // stream.
        link.socket.startClientEncryption();
        awaitEncrypted(link, settings);
    }

    const QByteArray user = settings.user.toUtf8();
    // A token takes precedence even when a password is set too.
    if (!settings.accessToken.isEmpty()) {
        check(mailimap_oauth2_authenticate(imap.get(), user.constData(), settings.accessToken.toUtf8().constData()),
              imap.get(), u"Signing in as %1"_s.arg(settings.user));
    } else {
        check(mailimap_login(imap.get(), user.constData(), settings.password.toUtf8().constData()), imap.get(),
              u"Signing in as %1"_s.arg(settings.user));
    }
    // Selecting the folder also fills in the selection info from which readNew() takes the
    // UIDVALIDITY.
    check(mailimap_select(imap.get(), settings.folder.toUtf8().constData()), imap.get(),
          u"Opening the folder %1"_s.arg(settings.folder));
    return imap;
}

QList<quint32> newUids(mailimap *imap, quint32 after)
{
    // An upper end of 0 means "*" to libetpan. With after = 120 this asks for 121:*, and if the
    // newest message is 118 the server still answers 118, which the loop drops.
    mailimap_search_key *key = mailimap_search_key_new_uid(mailimap_set_new_interval(after + 1, 0));
    clist *found = nullptr;
    const int code = mailimap_uid_search(imap, nullptr, key, &found);
    mailimap_search_key_free(key);
    check(code, imap, u"Searching for new messages"_s);
    QList<quint32> uids;
    for (clistiter *it = clist_begin(found); it; it = clist_next(it)) {
        const quint32 uid = *static_cast<uint32_t *>(clist_content(it));
        if (uid > after)   // "n:*" always matches the last message, even below n
            uids.append(uid);
    }
    mailimap_search_result_free(found);
    // A server may list the UIDs in any order, but batches are cut by first and last UID and the
    // cursor must only move upwards.
    std::sort(uids.begin(), uids.end());
    return uids;
}

using Messages = QList<std::pair<quint32, QByteArray>>;   // by UID, in UID order

Messages fetch(mailimap *imap, quint32 first, quint32 last)
{
    mailimap_fetch_type *type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    // A section without a part stands for the whole message, headers included.
    mailimap_fetch_type_new_fetch_att_list_add(type,
                                               mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
    mailimap_set *set = mailimap_set_new_interval(first, last);
    clist *result = nullptr;
    const int code = mailimap_uid_fetch(imap, set, type, &result);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    check(code, imap, u"Fetching messages"_s);

    Messages messages;
    for (clistiter *it = clist_begin(result); it; it = clist_next(it)) {
        auto *attributes = static_cast<mailimap_msg_att *>(clist_content(it));
        quint32 uid = 0;
        QByteArray body;
        // The UID and the body can come in either order, so both are collected before the message
        // is added.
        for (clistiter *at = clist_begin(attributes->att_list); at; at = clist_next(at)) {
            auto *item = static_cast<mailimap_msg_att_item *>(clist_content(at));
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC)
                continue;
            const mailimap_msg_att_static *value = item->att_data.att_static;
            if (value->att_type == MAILIMAP_MSG_ATT_UID) {
                uid = value->att_data.att_uid;
            } else if (value->att_type == MAILIMAP_MSG_ATT_BODY_SECTION && value->att_data.att_body_section) {
                const mailimap_msg_att_body_section *section = value->att_data.att_body_section;
                // Copied by length, because the fetch list is freed below and a body may contain
                // zero bytes.
                if (section->sec_body_part)
                    body = QByteArray(section->sec_body_part, qsizetype(section->sec_length));
            }
        }
        // Servers may slip in updates nobody asked for, such as a flag change without a UID. Those
        // leave uid at 0, below any first, and are dropped.
        if (uid >= first && uid <= last)
            messages.append({uid, body});
    }
    mailimap_fetch_list_free(result);
    std::sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return messages;
}

// What the handler made of a batch: the messages it got through before any error.
struct Handling {
    int read = 0;
    quint32 lastUid = 0;
    QList<quint32> recognised;
    QString error;
};

// A message counts only once the handler has returned. With UIDs 5, 7 and 9 and an error at 9,
// read is 2 and lastUid is 7, so the next read starts with 9 again.
Handling handleBatch(const Messages &messages, const Inbox::Handler &handle)
{
    Handling done;
    for (const auto &[uid, bytes] : messages) {
        try {
            if (handle(bytes) == Handled::Recognised)
                done.recognised.append(uid);
        } catch (const mm::Error &error) {
            done.error = error.description();
            break;
        }
        done.lastUid = uid;
        ++done.read;
    }
    return done;
}

// Asked after signing in, since a server may announce more then than in its greeting. A failed
// request is no error here; the answer then rests on what the session already knows.
bool canMove(mailimap *imap)
{
    mailimap_capability_data *capabilities = nullptr;
    if (mailimap_capability(imap, &capabilities) == MAILIMAP_NO_ERROR)
        mailimap_capability_data_free(capabilities);
    return mailimap_has_extension(imap, const_cast<char *>("MOVE"));
}

void move(mailimap *imap, const QList<quint32> &uids, const QString &folder)
{
    mailimap_set *set = mailimap_set_new_empty();
    for (const quint32 uid : uids)
        mailimap_set_add_single(set, uid);
    const int code = mailimap_uid_move(imap, set, folder.toUtf8().constData());
    mailimap_set_free(set);
    check(code, imap, u"Moving recognised messages to %1"_s.arg(folder));
}

}   // namespace

ImapInbox::ImapInbox(ImapSettings settings) : m_settings(std::move(settings)) {}

ReadResult ImapInbox::readNew(const InboxCursor &cursor, const Handler &handle)
{
    ReadResult result;
    // Starting from the caller's cursor means a failed connection returns the old position, not
    // zero.
    result.cursor = cursor;
    try {
        const Imap imap = openSession(m_settings);
        const quint32 uidValidity = imap->imap_selection_info ? imap->imap_selection_info->sel_uidvalidity : 0;
        if (uidValidity != cursor.uidValidity) {
            // A new folder, or one the server rebuilt: its UIDs start over, so read it all.
            result.cursor.uidValidity = uidValidity;
            result.cursor.lastUid = 0;
        }
        const QList<quint32> uids = newUids(imap.get(), result.cursor.lastUid);
        bool moving = !m_settings.moveTo.isEmpty();
        if (moving && !canMove(imap.get())) {
            moving = false;
            result.note = u"The IMAP server cannot move messages (no MOVE), so recognised messages stay in %1."_s.arg(
                m_settings.folder);
        }
        if (moving)   // fails harmlessly when the folder exists
            mailimap_create(imap.get(), m_settings.moveTo.toUtf8().constData());

        // The handler works through one batch on a worker thread while this one fetches the
        // next: recognising then costs no time beside the round trips of fetching.
        std::future<Handling> handling;
        // A batch that failed on its first message has lastUid 0; without the check on read, that
        // would send the cursor back to the start.
        const auto keep = [&](const Handling &done) {
            if (done.read > 0)
                result.cursor.lastUid = done.lastUid;
            result.read += done.read;
            result.error = done.error;
        };
        // Waits for the worker, then moves its recognised messages on this thread. Progress is
        // kept before the move, so if moving fails, the messages stay where they are but are not
        // handled a second time. Returns false when the handler stopped the read.
        const auto settle = [&] {
            const Handling done = handling.get();
            keep(done);
            if (moving && !done.recognised.isEmpty()) {
                move(imap.get(), done.recognised, m_settings.moveTo);
                result.moved += int(done.recognised.size());
            }
            return done.error.isEmpty();
        };
        // With 450 new UIDs the batches cover indexes 0 to 199, 200 to 399 and 400 to 449. Moving
        // messages between fetches does not disturb the list, because UIDs, unlike sequence
        // numbers, do not shift.
        for (qsizetype start = 0; start < uids.size(); start += batchSize) {
            Messages batch;
            try {
                batch = fetch(imap.get(), uids[start], uids[std::min(start + batchSize, uids.size()) - 1]);
            } catch (const Failure &) {
                // The rethrown Failure then replaces any handler error that keep() has recorded.
                if (handling.valid())   // what was handled counts, though nothing more can be moved
                    keep(handling.get());
                throw;
            }
            // Settling the previous batch before starting the next keeps the handler on one thread
            // at a time and in UID order. After a handler error the batch just fetched is dropped
            // unhandled; the cursor lies before it, so it is fetched again next time.
            if (handling.valid() && !settle())
                break;
            // The handler is passed by reference, which holds because a future from std::async
            // waits for its thread before it is destroyed, and that happens before readNew()
            // returns.
            handling = std::async(std::launch::async, handleBatch, std::move(batch), std::cref(handle));
        }
        // Settles the last batch. After a break, or with no new messages, the future is not valid
        // and there is nothing to wait for.
        if (handling.valid())
            settle();
        mailimap_logout(imap.get());
    } catch (const Failure &failure) {
        result.error = failure.text;
    }
    return result;
}

}   // namespace inbox
