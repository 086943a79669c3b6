#include "HostObject.h"

namespace host {

HostObject::~HostObject() = default;   // anchors the type information in the shared library

}   // namespace host
