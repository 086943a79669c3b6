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
    // The way out every copy for one recipient offers (BCC packs get none): List-Unsubscribe
    // with a mailto address and the row's token. Kept with the run, its key too, so that a
    // Continue makes the same tokens; a run kept before this existed has no key and offers none.
    struct Unsubscribe {
        bool on = true;
        QString address;   // where requests by mail go: the sender's unless the user gave another
        QString page;      // an https address with "{token}" and "#Field#" for one-click, or empty
        QByteArray key;    // the run's token key
    };
    Unsubscribe unsubscribe;
    RowExtras extras;   // merged runs only

    bool perRecipient() const { return mode != Mode::BccPacks; }

    // As a mailing run keeps it, the list with it.
    QJsonObject toJson() const;
    static SendRequest fromJson(const QJsonObject &object);
    // The first column of every row.
    QStringList addresses() const;
};

// The body's placeholder for the row's way out ("#Unsubscribe#"): a link in HTML, the address
// in plain text; unless the list has a column of that name.
inline const QString unsubscribePlaceholder = QStringLiteral("Unsubscribe");

// Readies a new run's unsubscribe header: a key of its own, and the sender's address where the
// user gave none. Without any address no header can be offered.
void prepareUnsubscribe(SendRequest &request, const QString &senderAddress);

}   // namespace sending
