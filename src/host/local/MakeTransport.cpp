/*
 * Chooses the mail transport from the form of the configured URL and throws when no form fits. The
 * SMTP schemes match in any letter case; "sendmail" and "pickup:" must be written exactly so.
 */
#include "PickupTransport.h"
#include "SendmailTransport.h"
#include "SmtpTransport.h"

#include "host/Error.h"

using namespace Qt::StringLiterals;

namespace host::local {

std::unique_ptr<Transport> makeTransport(const TransportSettings &settings)
{
    const QString &url = settings.url;
    if (url.startsWith(u"smtp://"_s, Qt::CaseInsensitive) || url.startsWith(u"smtps://"_s, Qt::CaseInsensitive))
        return std::make_unique<SmtpTransport>(settings);
    if (url == u"sendmail"_s)
        return std::make_unique<SendmailTransport>(settings);
    const QString pickup = u"pickup:"_s;
    // A bare "pickup:" names no folder and falls through to the error; "pickup:out" gives the
    // folder "out".
    if (url.startsWith(pickup) && url.size() > pickup.size())
        return std::make_unique<PickupTransport>(url.mid(pickup.size()));
    throw mm::Error(u"\"%1\" is not a transport setting: use smtp://host:port, smtps://host:port, sendmail "
                    "or pickup:<folder>."_s.arg(url));
}

}   // namespace host::local
