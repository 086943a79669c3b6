#pragma once

#include "SendList.h"

#include <QJsonObject>
#include <QString>

namespace sending {

// What the sending dialog asks for: who gets a copy and how. The send command adds whether the
// message is HTML; the engine takes it whole.
struct SendRequest {
    enum class Mode {
        Separately,   // one copy per row, the message as it is
        Merged,       // one copy per row, every "#Field#" replaced by the row's value
        BccPacks,     // copies carrying packSize addresses each in BCC, ownAddress in To
    };
    SendList list;
    Mode mode = Mode::Separately;
    qint32 packSize = 0;
    QString ownAddress;
    bool isHTML = false;
    RowExtras extras;   // merged runs only

    bool perRecipient() const { return mode != Mode::BccPacks; }

    // As a mailing run keeps it, the list with it.
    QJsonObject toJson() const;
    static SendRequest fromJson(const QJsonObject &object);
    // The first column of every row.
    QStringList addresses() const;
};

}   // namespace sending
