#pragma once

#include "Prompts.h"
#include "host/local/RunDatabase.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>

#include <functional>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace app {

// The suppression list as a table: the entries whose address holds the search text, read from
// the database a page at a time as the view shows them, so a list of any length opens at once.
class SuppressionModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SuppressionModel(host::local::RunDatabase &database, QObject *parent = nullptr);

    void setSearch(const QString &search);
    // Reads the count again and drops the pages read.
    void refresh();
    const QString &search() const { return m_search; }
    // The entry shown in a row; nullptr past the end.
    const host::Suppression *entry(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    host::local::RunDatabase &m_database;
    QString m_search;
    int m_count = 0;
    mutable QHash<int, QList<host::Suppression>> m_pages;
};

// Tools > Suppression List: the addresses no mailing sends to, with why and since when; search,
// add one, remove one (after a confirmation), import and export CSV. Imports and exports run off
// the window thread.
class SuppressionWindow final : public QDialog
{
    Q_OBJECT

public:
    SuppressionWindow(host::local::RunDatabase &database, Prompts &prompts, QWidget *parent = nullptr);
    ~SuppressionWindow() override;   // waits for an import or export in hand

    SuppressionModel &model() { return m_model; }
    // Shows the list as the database has it now.
    void refresh();

    void add();
    void removeSelected();
    void importCsv();
    void exportCsv();
    // Whether an import or export is going on.
    bool busy() const { return m_thread.joinable() && !m_done; }
    // Waits for an import or export in hand (tests).
    void waitForWork();

signals:
    // An import or export ended; its words are in the count line.
    void workDone();

private:
    // Runs `work` on a thread of its own; its words are shown when it ends.
    void inBackground(std::function<QString()> work);
    void showCount(const QString &note = {});

    host::local::RunDatabase &m_database;
    Prompts &m_prompts;
    SuppressionModel m_model;
    QLineEdit *m_search = nullptr;
    QTableView *m_view = nullptr;
    QLabel *m_count = nullptr;
    QList<QPushButton *> m_buttons;
    std::thread m_thread;
    bool m_done = true;
};

}   // namespace app
