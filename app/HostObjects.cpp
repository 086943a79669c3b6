#include "HostObjects.h"

namespace app {

void HostTransport::set(std::unique_ptr<host::local::Transport> transport, QString problem)
{
    m_current = std::move(transport);
    m_problem = std::move(problem);
}

host::local::SubmitResult HostTransport::submit(const host::local::Envelope &envelope, const QByteArray &wireMessage)
{
    if (!m_current)
        return {host::local::SubmitResult::Status::TransientFailure, m_problem};
    return m_current->submit(envelope, wireMessage);
}

void HostTransport::closeConnection()
{
    if (m_current)
        m_current->closeConnection();
}

std::shared_ptr<host::HostObject> HostObjectFactory::CreateObject(const QString &progId)
{
    // The objects keep the store and the transport by reference and the identity as a copy,
    // so a factory made for this one call may go right away.
    return host::local::LocalObjectFactory(m_store, m_transport, m_identity, m_application).CreateObject(progId);
}

} // namespace app
