#include "dlgSend.h"

namespace dialog {

void dlgSend::connectSources() {}

} // namespace dialog
