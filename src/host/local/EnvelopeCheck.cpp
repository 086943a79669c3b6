/*
 * Looks through an envelope before it is handed on and returns a text about the first problem
 * found, or an empty one. The recipient count is tested first, then the sender, then each
 * recipient in order.
 */
#include "EnvelopeCheck.h"

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

bool holdsCommandBreaker(const QString &address)
{
    for (const QChar c : address) {
        if (c == u'\r' || c == u'\n' || c == u'\0' || c == u'<' || c == u'>')
            return true;
    }
    return false;
}

}   // namespace

QString envelopeProblem(const Envelope &envelope)
{
    if (envelope.recipients.isEmpty())
        return u"The message has no recipient."_s;
    // An empty sender passes, as SMTP allows a null return path; an empty recipient is refused
    // below.
    if (holdsCommandBreaker(envelope.sender))
        return u"The sender address \"%1\" holds a line break or an angle bracket."_s.arg(envelope.sender);
    for (const QString &recipient : envelope.recipients) {
        if (recipient.isEmpty())
            return u"A recipient address is empty."_s;
        if (holdsCommandBreaker(recipient))
            return u"The recipient address \"%1\" holds a line break or an angle bracket."_s.arg(recipient);
    }
    return {};
}

}   // namespace host::local
