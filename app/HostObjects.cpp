#include "HostObjects.h"

namespace app {

std::shared_ptr<host::HostObject> HostObjectFactory::CreateObject(const QString &progId)
{
    // The objects keep the store and the delivery by reference and the identity as a copy,
    // so a factory made for this one call may go right away.
    return host::local::LocalObjectFactory(m_store, m_delivery, m_identity, m_application).CreateObject(progId);
}

}   // namespace app
