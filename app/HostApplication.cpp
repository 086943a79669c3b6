/*
 * Presents the open message windows, the sending account and the local store to add-ins. A new
 * window's inspector enters through opened(), which lists it and raises NewInspector; the list
 * shares ownership until remove(). Lookups that fail throw mm::Error, with text fit to show.
 */
#include "HostApplication.h"

#include "ItemWindow.h"
#include "host/Error.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"

#include <QDebug>
#include <QDir>

using namespace Qt::StringLiterals;

namespace app {

std::shared_ptr<host::Item> WindowInspector::CurrentItem()
{
    // The QPointer turns null when the window is destroyed, so an inspector an add-in kept gets an
    // error here, not a dangling pointer.
    if (!m_window)
        throw mm::Error(u"The message window is closed."_s);
    return m_window->currentItem();
}

int WindowInspector::EditorType() const
{
    return m_window ? m_window->editorType() : int(host::olEditorText);
}

std::shared_ptr<host::Inspector> HostInspectors::Item(int index)
{
    // Indexes count from 1: with two windows open, 2 reads element 1, while 0 and 3 throw. The
    // check also keeps the size_t cast from wrapping.
    if (index < 1 || index > Count())
        throw mm::Error(u"There is no message window number %1."_s.arg(index));
    return m_open.at(size_t(index - 1));
}

void HostInspectors::remove(const WindowInspector &inspector)
{
    // Matches by address; an inspector not listed changes nothing.
    std::erase_if(m_open, [&](const auto &open) { return open.get() == &inspector; });
}

HostApplication::HostApplication(host::local::LocalStore &store)
    : m_namespace(store), m_runs(store.runs()), m_serverSizes(store.serverSizes())
{
}

host::SendingAccountInfo HostApplication::SendingAccount() const
{
    host::SendingAccountInfo account = m_account;
    // Lowers a copy, so m_account keeps its configured limit.
    account.messageSizeLimit = host::local::lowerLimit(account.messageSizeLimit, m_serverSizes->limit(m_server));
    return account;
}

std::shared_ptr<host::MailItem> HostApplication::CreateItemFromTemplate(const QString &path)
{
    auto message = host::local::MimeMessage::readFile(path);
    if (!message)
        throw mm::Error(message.error());
    return std::make_shared<host::local::LocalMailItem>(std::move(message).value());
}

host::NameSpace &HostApplication::GetNamespace(const QString &type)
{
    if (type.compare(u"MAPI"_s, Qt::CaseInsensitive) != 0)
        throw mm::Error(u"The name space \"%1\" does not exist; only \"MAPI\" does."_s.arg(type));
    return m_namespace;
}

void HostApplication::opened(const std::shared_ptr<WindowInspector> &inspector)
{
    m_inspectors.add(inspector);
    // Set before the event, so handlers already find this window through ActiveInspector().
    m_active = inspector;
    // Add-ins catch their own errors; one that does not must not take the host down.
    try {
        m_inspectors.NewInspector.raise(*inspector);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"An add-in failed while a message window opened: %1"_s.arg(
            QString::fromUtf8(error.what()));
    } catch (...) {
        qWarning().noquote() << u"An add-in failed while a message window opened."_s;
    }
}

}   // namespace app
