#pragma once

#include <QString>
#include <QTimer>
#include <QTreeView>

namespace host {
struct SettingsStore;
}

namespace dialog {

// A flat list whose columns fit their texts: each column but the last is as wide as its title
// and the widest text of the rows around the ones in view (at most fittedRows are measured,
// never the whole list), up to maxFittedWidth; the last column takes the rest, and a cut text
// shows whole in its tooltip. The fit follows each new model content and the first rows that
// arrive. Once the user drags a column's edge, the user's widths stand for every content the
// view is given.
class FittedListView final : public QTreeView
{
    Q_OBJECT

public:
    static constexpr int fittedRows = 64;
    static constexpr int maxFittedWidth = 380;

    explicit FittedListView(QWidget *parent = nullptr);
    ~FittedListView() override;

    // Keeps the widths the user sets in the add-in's settings under `key` (written when the view
    // goes) and starts from the ones kept there, if any.
    void rememberWidths(host::SettingsStore &settings, const QString &key);

    void setModel(QAbstractItemModel *model) override;
    void reset() override;

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;

private:
    void fit();
    void saveWidths();

    QTimer m_fitSoon;          // one fit for a burst of changes, once the view has taken them
    QList<int> m_userWidths;   // all columns but the last; empty while the widths are fitted
    bool m_fitting = false;    // the widths change by fit(), not by the user
    host::SettingsStore *m_settings = nullptr;
    QString m_key;
    bool m_changed = false;   // the user's widths differ from the ones kept
};

}   // namespace dialog
