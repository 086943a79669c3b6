#pragma once

#include "mm_hostapi_export.h"

namespace host {

// Every object the host hands out or creates by name. Objects are shared: the host and the
// add-in each hold a std::shared_ptr, and an object lives while either holds it.
class MM_HOSTAPI_EXPORT HostObject
{
public:
    virtual ~HostObject();
};

}   // namespace host
