#include "dlgSend.h"

namespace dialog {

void dlgSend::connectSendButtons() {}

} // namespace dialog
