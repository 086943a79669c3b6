#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace host::local {

// The fields of one vCard (2.1, 3.0 or 4.0) that the contact folders hand out. Texts are
// decoded and unescaped; a field the card does not have is empty.
struct VCard {
    QString familyName;      // N, first component
    QString givenName;       // N, second component
    QString formattedName;   // FN
    QString email;           // the most preferred EMAIL, else the first one
    QString organization;    // ORG, first component
    QString title;           // TITLE
    QString uid;             // UID
    bool isGroup = false;    // KIND:group, or Apple's X-ADDRESSBOOKSERVER-KIND:group
};

// Reads every card of a vCard file, in file order. A card that cannot be read is an error
// entry that says why and where; the cards after it are read all the same. Lines outside
// BEGIN:VCARD ... END:VCARD (other than blank ones) make one error entry per run of lines.
// Every line must have the form name:value, but only the values of the fields above are
// decoded: a fault in another value (a NOTE, a PHOTO) does not cost the contact.
// firstLine: the number of the first line of `data` in its file, for the error texts.
std::vector<mm::Result<VCard>> readVCards(const QByteArray &data, int firstLine = 1);

// Reads a vCard file card by card, so only one card at a time is held in memory; gives the
// same entries as readVCards over the whole file. A card larger than maxVCardBytes is an
// error entry and is not read. Calls `card` for every entry, in file order.
// The text of each card of a vCard file, BEGIN:VCARD to END:VCARD with its line ends, in file
// order; what lies between cards is left out. A card without END:VCARD runs to the end.
QByteArrayList cardTexts(const QByteArray &data);
// Where those cards lie in `data`: start and length of each.
QList<std::pair<qsizetype, qsizetype>> cardRanges(const QByteArray &data);

// A new vCard 3.0 card with the fields of `card` (FN and N always, the others when set), its
// values escaped and its lines folded at 75 bytes, CR LF line ends.
QByteArray writeVCard(const VCard &card);

// The card `cardText` (one BEGIN:VCARD ... END:VCARD) with its N, FN, ORG, TITLE and its
// preferred EMAIL replaced by the fields of `card`; every other line stays as it was (a phone
// number, a photo, further addresses), and so does the card's version.
QByteArray updatedVCard(const QByteArray &cardText, const VCard &card);

inline constexpr qint64 maxVCardBytes = qint64{16} * 1024 * 1024;
void readVCardFile(QIODevice &file, const std::function<void(mm::Result<VCard> &&card)> &card);

}   // namespace host::local
