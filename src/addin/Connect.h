#pragma once

#include "dialog/WidgetPrompts.h"
#include "host/AddIn.h"
#include "host/CommandBars.h"

#include <QObject>

#include <memory>
#include <vector>

namespace addin {

class SendCommand;

// The add-in: connects to the host, puts its button on the "Standard" bar of every message
// window (shown for mail messages only) and handles the button's click. No exception leaves
// the connection methods or the event handlers.
class Connect final : public QObject, public host::AddIn
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CORVANE_ADDIN_IID FILE "addin.json")
    Q_INTERFACES(host::AddIn)

public:
    Connect();
    ~Connect() override;

    // Keeps the application and subscribes to its message windows; ends silently at the first error.
    void OnConnection(std::shared_ptr<host::Application> application, int connectMode,
                      std::shared_ptr<host::AddInInstance> addInInst, QVariantList &custom) override;
    void OnDisconnection(int removeMode, QVariantList &custom) override;
    void OnAddInsUpdate(QVariantList &custom) override;
    void OnStartupComplete(QVariantList &custom) override;
    // Releases the application and the message windows, unsubscribing from their events.
    void OnBeginShutdown(QVariantList &custom) override;

    // Prepares the button of a window the host has just opened.
    void goInspectors_NewInspector(host::Inspector &inspector);
    // The send command, run by a click on the add-in's button in any message window.
    void goButton_Click(host::CommandBarControl &ctrl, bool &cancelDefault);

    // The mailings of the add-in while connected, else null.
    SendCommand *sendCommand() const { return m_sendCommand.get(); }

    // The host's message windows while connected, else null; owned by the kept application.
    host::Inspectors *goInspectors = nullptr;
    // The add-in's button in the message window prepared last; null until a window had one.
    std::shared_ptr<host::CommandBarControl> goButton;

private:
    struct ClickSubscription {
        std::weak_ptr<host::CommandBarControl> button;
        int id = 0;
    };

    void subscribeClick(const std::shared_ptr<host::CommandBarControl> &button);
    void releaseHost() noexcept;

    std::shared_ptr<host::Application> m_application;   // null while disconnected
    std::shared_ptr<host::AddInInstance> m_addInInst;   // null while disconnected
    dialog::WidgetPrompts m_prompts;
    int m_newInspectorSubscription = 0;
    int m_deliveredSubscription = 0;
    std::unique_ptr<SendCommand> m_sendCommand;
    std::vector<ClickSubscription> m_clickSubscriptions;   // one per button object
};

}   // namespace addin
