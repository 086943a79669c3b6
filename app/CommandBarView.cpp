/*
 * Mirrors one command bar of the model as toolbar actions. The constructor draws the controls
 * already there and then subscribes to the bar, so controls added later go through the same
 * addNewControls; a change in one control redraws just its own action. The subscriptions capture
 * this view, so the destructor must take them all back before the view is gone.
 */
#include "CommandBarView.h"

#include "HostControls.h"

#include <QAction>
#include <QToolButton>

namespace app {
namespace {

// How a control's style shows on a tool button; a control without a picture shows its caption.
Qt::ToolButtonStyle buttonStyle(int style, bool hasIcon)
{
    if (!hasIcon)
        return Qt::ToolButtonTextOnly;
    switch (style) {
    case host::msoButtonCaption: return Qt::ToolButtonTextOnly;
    case host::msoButtonIconAndCaption: return Qt::ToolButtonTextBesideIcon;
    default: return Qt::ToolButtonIconOnly;
    }
}

}   // namespace

CommandBarView::CommandBarView(host::CommandBar &bar, QWidget *parent) : QToolBar(bar.Name(), parent), m_bar(bar)
{
    setObjectName(bar.Name());
    setMovable(false);
    setIconSize(QSize(24, 24));
    addNewControls();
    m_barSubscription = m_bar.Changed.subscribe([this] {
        addNewControls();
        emit modelChanged();
    });
}

CommandBarView::~CommandBarView()
{
    m_bar.Changed.unsubscribe(m_barSubscription);
    for (const Entry &entry : m_entries)
        entry.control->Changed.unsubscribe(entry.subscription);
}

QAction *CommandBarView::actionFor(const host::CommandBarControl &control) const
{
    for (const Entry &entry : m_entries) {
        // Compared by address, so two controls with equal captions or ids keep separate actions.
        if (entry.control.get() == &control)
            return entry.action;
    }
    return nullptr;
}

// Can run again after each change of the bar: controls that have an entry are skipped, so a fourth
// control added to three yields one new action.
void CommandBarView::addNewControls()
{
    for (const auto &control : m_bar.controls()) {
        if (actionFor(*control))
            continue;
        Entry entry{control, addAction(control->Caption())};
        // The entry holds the control, so it outlives this subscription.
        entry.subscription = control->Changed.subscribe([this, raw = control.get(), action = entry.action] {
            draw(*raw, action);
            emit modelChanged();
        });
        // The weak pointer keeps this connection from extending the control's life; the lock holds
        // it while the signal is handled.
        connect(entry.action, &QAction::triggered, this, [this, weak = std::weak_ptr(control)] {
            if (const auto clicked = weak.lock())
                emit controlClicked(clicked);
        });
        // Stored after the subscription number is filled in, because the destructor unsubscribes
        // with this copy.
        m_entries.push_back(entry);
        draw(*control, entry.action);
    }
}

void CommandBarView::draw(const host::CommandBarControl &control, QAction *action)
{
    const QIcon icon = faceIcon(control.FaceId());
    action->setText(control.Caption());
    action->setIcon(icon);
    action->setVisible(control.Visible());
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)))
        button->setToolButtonStyle(buttonStyle(control.Style(), !icon.isNull()));
}

}   // namespace app
