#include "dlgSend.h"

namespace dialog {

void dlgSend::connectContacts() {}

bool dlgSend::StartProcedure()
{
    return true;
}

} // namespace dialog
