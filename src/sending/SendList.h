#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sending {

// The send list: who gets a copy and with which merge values. Column 1 is the address; every
// header is a merge field name. A row holds its text (the address) first, then one value per
// further column. Rows are sent in list order; nothing is sorted or de-duplicated.
struct SendList {
    QStringList headers;
    QList<QStringList> rows;
    // When the list holds a page of a run's rows: the run's row number of each of them, in
    // order. Empty: row i of the list is row i of the run.
    QList<int> numbers{};

    // The run's row number of the list's row `row` (1-based).
    int number(int row) const { return numbers.isEmpty() ? row : numbers.at(row - 1); }
};

// What each row of a merged run adds to its copy besides the merged text.
struct RowExtras {
    QString attachField;     // a column naming the row's files, ";" between them; empty: none
    QString attachPattern;   // a file name with placeholders ("invoices/#CustomerId#.pdf"); empty: none
    QString ccField;         // a column holding the row's Cc addresses, ";" or "," between them; empty: none
    QString folder;          // where relative file names start: the list's folder

    bool attaches() const { return !attachField.isEmpty() || !attachPattern.isEmpty(); }
};

}   // namespace sending
