#pragma once

#include "host/CommandBars.h"

#include <QToolBar>

#include <memory>
#include <vector>

namespace app {

// Draws one command bar of the model as a toolbar: one action per control, kept up to date
// through the model's Changed events. Clicks are handed on; raising the control's Click event
// is the window's task. The bar must outlive the view.
class CommandBarView final : public QToolBar
{
    Q_OBJECT

public:
    CommandBarView(host::CommandBar &bar, QWidget *parent = nullptr);
    ~CommandBarView() override;

    // The action that draws the control; null when the control is not on this bar.
    QAction *actionFor(const host::CommandBarControl &control) const;

signals:
    void controlClicked(const std::shared_ptr<host::CommandBarControl> &control);
    // A control was added or one of its properties changed.
    void modelChanged();

private:
    struct Entry {
        std::shared_ptr<host::CommandBarControl> control;
        QAction *action = nullptr;
        int subscription = 0;
    };

    void addNewControls();
    void draw(const host::CommandBarControl &control, QAction *action);

    host::CommandBar &m_bar;
    int m_barSubscription = 0;
    std::vector<Entry> m_entries;   // in the bar's order
};

}   // namespace app
