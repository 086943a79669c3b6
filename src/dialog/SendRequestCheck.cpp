#include "SendRequestCheck.h"

#include "contacts/IsValidEmail.h"
#include "contacts/PackSize.h"

namespace dialog {

std::optional<language::Text> sendRequestCheck(const QString &packSizeText, const QString &ownAddressText)
{
    // A size that rounds below 1 ("0.4", "-5") would fail only in the middle of the run.
    if (!(contacts::roundHalfEven(contacts::leadingNumber(packSizeText)) >= 1))
        return language::Text::PackSizeZero;
    QString address = ownAddressText;
    if (!contacts::IsValidEmail(address))
        return language::Text::OwnAddressInvalid;
    return std::nullopt;
}

}   // namespace dialog
