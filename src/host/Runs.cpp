#include "Runs.h"

namespace host {

RunStore::~RunStore() = default;

}   // namespace host
