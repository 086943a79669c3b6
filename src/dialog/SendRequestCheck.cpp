#include "SendRequestCheck.h"

#include "contacts/IsValidEmail.h"
#include "contacts/PackSize.h"

namespace dialog {

qint16 sendRequestCheck(const QString &packSizeText, const QString &ownAddressText)
{
    if (contacts::leadingNumber(packSizeText) == 0)
        return 45;
    QString address = ownAddressText;
    return contacts::IsValidEmail(address) ? 0 : 47;
}

} // namespace dialog
