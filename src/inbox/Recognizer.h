#pragma once

#include "Reply.h"

#include <QByteArray>

namespace inbox {

// Reads a message from the sender's inbox and says what it is: a bounce (delivery status
// notifications, RFC 3464, and the plain-text forms of common mail servers), a complaint (a
// feedback report, RFC 5965), an unsubscribe request, an automatic reply (RFC 3834, or an
// out-of-office without its header), or none of these. Thread-safe; never throws.
Reply recognise(const QByteArray &message);

}   // namespace inbox
