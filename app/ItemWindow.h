#pragma once

#include "HostApplication.h"
#include "HostControls.h"

#include <QMainWindow>

#include <initializer_list>
#include <memory>

class QMenu;

namespace app {

class CommandBarView;
class Host;

// A message window of the host: a "Standard" toolbar drawn from the window's command-bar
// model, the host's menus and the Outbox count. Deletes itself when closed. Subclasses show a
// mail message or a contact.
class ItemWindow : public QMainWindow
{
    Q_OBJECT

public:
    ~ItemWindow() override;

    const std::shared_ptr<WindowInspector> &inspector() const { return m_inspector; }
    CommandBarView *standardBar() const { return m_standardBar; }

    // The window's item, with what the user changed in it.
    virtual std::shared_ptr<host::Item> currentItem() = 0;
    virtual int editorType() const { return host::olEditorText; }

protected:
    explicit ItemWindow(Host &host);

    // Builds the command bars (the host's own controls, then the saved layout) and draws
    // the "Standard" bar; called by the subclass once its widgets exist.
    void setUpCommandBars(std::initializer_list<HostControlId> hostControls);
    // The host's own action of one of its controls, unless an add-in cancelled it.
    virtual void runHostControl(int id) = 0;
    QMenu *fileMenu() const { return m_fileMenu; }

    void changeEvent(QEvent *event) override;

    Host &m_host;

private:
    void controlClicked(const std::shared_ptr<host::CommandBarControl> &control);

    std::shared_ptr<WindowInspector> m_inspector;
    CommandBarView *m_standardBar = nullptr;
    QMenu *m_fileMenu = nullptr;
};

}   // namespace app
