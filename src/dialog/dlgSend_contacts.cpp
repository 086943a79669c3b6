#include "dlgSend.h"

namespace dialog {

bool dlgSend::StartProcedure()
{
    return true;
}

} // namespace dialog
