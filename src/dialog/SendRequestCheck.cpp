#include "SendRequestCheck.h"

#include "contacts/IsValidEmail.h"
#include "contacts/PackSize.h"

namespace dialog {

std::optional<language::Text> sendRequestCheck(const QString &packSizeText, const QString &ownAddressText)
{
    if (contacts::leadingNumber(packSizeText) == 0)
        return language::Text::PackSizeZero;
    QString address = ownAddressText;
    if (!contacts::IsValidEmail(address))
        return language::Text::OwnAddressInvalid;
    return std::nullopt;
}

} // namespace dialog
