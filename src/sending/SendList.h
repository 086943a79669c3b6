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
};

}   // namespace sending
