#pragma once

#include "host/SettingsStore.h"

#include <QObject>
#include <QString>

class QTreeView;

namespace app {

// The column widths of a list: each column fits its content (up to a limit, so one long value
// does not push the others out of sight) until the user drags its edge; from then on the
// user's widths stand, kept in the host's settings (section "Columns", key `name`) for the
// next start.
class ColumnWidths final : public QObject
{
    Q_OBJECT

public:
    // Restores the user's widths of the list, if any; lives as long as the view.
    ColumnWidths(QTreeView *view, host::SettingsStore &settings, QString name);

    // Fits the columns to what the list shows now, unless the user's widths stand.
    void fit();

    // Widest a column is fitted to, in pixels.
    static constexpr int maxFittedWidth = 420;

private:
    void save();

    QTreeView *m_view;
    host::SettingsStore &m_settings;
    QString m_name;
    bool m_userWidths = false;
    bool m_fitting = false;   // the widths change by fit(), not by the user
};

}   // namespace app
