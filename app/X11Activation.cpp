/*
 * Brings a window to the front on X11 and ends the launcher's busy cursor, by sending client
 * messages to the root window over Qt's own xcb connection. The activation message goes out only
 * when the startup id ends in a usable time; the message that ends the feedback goes out for any
 * id that is not empty.
 */
#include "X11Activation.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Creates the atom when the server does not know the name yet. A failed request gives
// XCB_ATOM_NONE, and the reply is malloc'ed by xcb, so it is freed here.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// A startup notification message goes to the root window in pieces of 20 bytes, the first as
// _NET_STARTUP_INFO_BEGIN, the others as _NET_STARTUP_INFO, the last with the closing NUL.
void sendStartupMessage(xcb_connection_t *connection, xcb_window_t root, xcb_window_t from, const QByteArray &message)
{
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // The closing NUL counts: 19 bytes of text fill one piece, while 20 bytes need a second that
    // carries only the NUL. The zeroed event supplies it, since memcpy copies the text alone.
    const qsizetype length = message.size() + 1;
    for (qsizetype sent = 0; sent < length; sent += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + sent,
                    size_t(std::min<qsizetype>(20, message.size() - sent)));
        xcb_send_event(connection, false, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
}

}   // namespace

std::optional<quint32> startupTime(const QString &startupId)
{
    // "host_TIME12345" gives 12345. Digits beyond 32 bits make toUInt clear ok, which gives no
    // time, just as an id without a match does.
    static const QRegularExpression time(u"_TIME(\\d+)$"_s);
    const QRegularExpressionMatch match = time.match(startupId);
    bool ok = false;
    const quint32 value = match.hasMatch() ? match.captured(1).toUInt(&ok) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

void activateForStartup(QWidget *window, const QString &startupId)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || startupId.isEmpty() || !window)
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto id = xcb_window_t(window->winId());
    if (const std::optional<quint32> time = startupTime(startupId)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1;   // asked by an application, for the user
        event.data.data32[1] = *time;
        xcb_send_event(connection, false, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    QByteArray id8 = startupId.toUtf8();
    // Backslashes go first: a"b becomes a\"b, whereas the other order would double the backslash
    // just put before the quote.
    id8.replace('\\', "\\\\").replace('"', "\\\"");
    sendStartupMessage(connection, root, id, "remove: ID=\"" + id8 + '"');
    // xcb only queues the events, so without the flush they could wait in its buffer.
    xcb_flush(connection);
}

}   // namespace app
