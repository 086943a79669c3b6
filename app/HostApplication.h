#pragma once

#include "host/Application.h"
#include "host/local/LocalObjects.h"
#include "host/local/ServerSizes.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace app {

class ItemWindow;

// The Inspector of one message window. It owns the window's command bars, so a control an
// add-in keeps stays valid after the window closed; the item is only there while it is open.
class WindowInspector final : public host::Inspector
{
public:
    explicit WindowInspector(ItemWindow *window) : m_window(window) {}

    // The window's item with the user's edits in it; throws mm::Error once the window closed.
    std::shared_ptr<host::Item> CurrentItem() override;
    int EditorType() const override;
    host::CommandBars &commandBars() override { return m_bars; }

    // Null once the window closed.
    ItemWindow *window() const { return m_window; }

private:
    QPointer<ItemWindow> m_window;
    host::CommandBars m_bars;
};

// The open message windows, in the order they opened.
class HostInspectors final : public host::Inspectors
{
public:
    int Count() override { return int(m_open.size()); }
    std::shared_ptr<host::Inspector> Item(int index) override;

    void add(std::shared_ptr<WindowInspector> inspector) { m_open.push_back(std::move(inspector)); }
    void remove(const WindowInspector &inspector);

private:
    std::vector<std::shared_ptr<WindowInspector>> m_open;
};

// The running host as the add-ins see it.
class HostApplication final : public host::Application
{
public:
    explicit HostApplication(host::local::LocalStore &store);

    host::Inspectors &Inspectors() override { return m_inspectors; }
    // The message window activated last that is still open; null when none.
    std::shared_ptr<host::Inspector> ActiveInspector() override { return m_active.lock(); }
    // "MAPI" (in any letter case) gives the local store's name space; anything else throws.
    host::NameSpace &GetNamespace(const QString &type) override;
    std::shared_ptr<host::MailItem> CreateItemFromTemplate(const QString &path) override;
    // The store's database of runs.
    host::RunStore &Runs() override { return m_runs; }

    // A window is set up: it is listed, becomes the active one, and every add-in hears of it.
    void opened(const std::shared_ptr<WindowInspector> &inspector);
    void activated(const std::shared_ptr<WindowInspector> &inspector) { m_active = inspector; }
    void closed(const WindowInspector &inspector) { m_inspectors.remove(inspector); }

    // The account as last set, its size limit lowered to what its server said it takes when last
    // connected to.
    host::SendingAccountInfo SendingAccount() const override;
    // The host's settings changed (or were read): what the add-ins see of the account, whose
    // messages go to `server` (the transport's url).
    void setSendingAccount(host::SendingAccountInfo account, QString server)
    {
        m_account = std::move(account);
        m_server = std::move(server);
    }

private:
    HostInspectors m_inspectors;
    std::weak_ptr<WindowInspector> m_active;
    host::local::LocalNameSpace m_namespace;
    host::RunStore &m_runs;
    host::SendingAccountInfo m_account;
    QString m_server;
    std::shared_ptr<const host::local::ServerSizes> m_serverSizes;
};

}   // namespace app
