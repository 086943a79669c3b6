#pragma once

#include "BrowserSignIn.h"
#include "TokenEndpoint.h"
#include "host/Result.h"
#include "host/local/Clock.h"

#include <QUrl>

#include <functional>

namespace host::signin {

// What the user is told to do on another device.
struct DeviceCode {
    QString deviceCode;
    QString userCode;
    QUrl verificationUri;
    QUrl verificationUriComplete;   // may be empty
    QString message;                // the provider's own sentence, if it gives one
    int interval = 5;               // seconds between polls
    qint64 expiresIn = 900;
};

// The device authorization grant (RFC 8628) for machines without a browser: the user opens an
// address elsewhere and types a code; this side polls the token endpoint meanwhile. Blocking:
// for the command line, never a window thread.
class DeviceSignIn
{
public:
    // Waits `seconds` before the next poll; false when the user gave up (Ctrl-C).
    using Wait = std::function<bool(int seconds)>;

    // clock: outlives this object.
    DeviceSignIn(OAuthProvider provider, const host::local::Clock &clock, Wait wait);

    mm::Result<DeviceCode> begin();
    // Polls until the user agreed, refused, the code expired or wait() gave up; honours
    // authorization_pending and slow_down (5 s more between polls from then on).
    SignInResult poll(const DeviceCode &code);

private:
    TokenEndpoint m_endpoint;
    const host::local::Clock &m_clock;
    Wait m_wait;
};

}   // namespace host::signin
