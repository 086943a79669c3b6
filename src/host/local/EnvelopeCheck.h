#pragma once

#include "host/local/Transport.h"

namespace host::local {

// Why an envelope cannot be handed on, or an empty text when it can: it needs a recipient,
// and no address may be empty (recipients) or hold a line break, a NUL or an angle bracket,
// which would end or forge an SMTP command line or an envelope file line.
QString envelopeProblem(const Envelope &envelope);

}   // namespace host::local
