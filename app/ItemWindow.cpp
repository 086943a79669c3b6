/*
 * Joins a window's command-bar model, the toolbar that draws it and the host's own actions. A
 * subclass builds its widgets and then calls setUpCommandBars(); from then on a click in the
 * toolbar reaches controlClicked(), which lets the add-ins' handlers run before the host's own
 * action. The host is told when a window becomes active and when it goes.
 */
#include "ItemWindow.h"

#include "CommandBarView.h"
#include "Host.h"
#include "HostMenus.h"

#include <QEvent>
#include <QMenu>

#include <exception>

using namespace Qt::StringLiterals;

namespace app {

ItemWindow::ItemWindow(Host &host) : m_host(host), m_inspector(std::make_shared<WindowInspector>(this))
{
    // Qt deletes the window once a close is accepted, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);

    m_fileMenu = addHostMenus(*this, m_host);
}

ItemWindow::~ItemWindow()
{
    // The view unsubscribes from the model, which may go with m_inspector before the
    // window's children are deleted.
    delete m_standardBar;
    m_host.closed(this);
}

void ItemWindow::setUpCommandBars(std::initializer_list<HostControlId> hostControls)
{
    host::CommandBars &bars = m_inspector->commandBars();
    m_host.buildCommandBars(bars, hostControls);
    m_standardBar = new CommandBarView(bars(standardBarName), this);
    addToolBar(m_standardBar);
    connect(m_standardBar, &CommandBarView::controlClicked, this, &ItemWindow::controlClicked);
    // A change of the bar's model is saved at once, not when the window closes.
    connect(m_standardBar, &CommandBarView::modelChanged, this,
            [this] { m_host.saveLayout(m_inspector->commandBars()); });

    QAction *close = m_fileMenu->addAction(u"&Close"_s, QKeySequence::Close, this, &QWidget::close);
    m_fileMenu->insertSeparator(close);
}

void ItemWindow::controlClicked(const std::shared_ptr<host::CommandBarControl> &control)
{
    m_host.activated(this);
    bool cancelDefault = false;
    // Add-ins catch their own errors; one that does not must not take the host down.
    try {
        control->Click.raise(*control, cancelDefault);
    } catch (const std::exception &error) {
        m_host.prompts().warning(
            this, u"Corvane"_s,
            u"The button \"%1\" failed: %2"_s.arg(control->Caption(), QString::fromUtf8(error.what())));
        return;
    } catch (...) {
        m_host.prompts().warning(this, u"Corvane"_s, u"The button \"%1\" failed."_s.arg(control->Caption()));
        return;
    }
    // The handlers had cancelDefault by reference and may have set it. A handler that threw has
    // returned above, so the host's action does not follow a failed click.
    if (!cancelDefault && isHostControl(control->Id()))
        runHostControl(control->Id());
}

void ItemWindow::changeEvent(QEvent *event)
{
    // The event comes on losing activation as well as on gaining it; only the gain is reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_host.activated(this);
    QMainWindow::changeEvent(event);
}

}   // namespace app
