#pragma once

#include "VCard.h"
#include "host/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

// Writing the contact folders of the local store: each new contact is a vCard file of its own
// in its folder (as a vdir keeps it); a contact is found again by its file and its 1-based
// position in that file, so cards of files that hold several are changed in place. Every file
// is written whole to a temporary file and renamed over the old one: a crash leaves the old
// file or the new one, never half of one.
namespace host::local {

// A contact as the folder reads it: its card, its file and its place in the file.
struct ContactEntry {
    VCard card;
    QString filePath;
    int position = 1;
};

// A card of a file and its 1-based place among the file's cards (BEGIN:VCARD ... END:VCARD;
// what lies between cards does not count): the place the functions below take.
struct CardAt {
    int position;
    mm::Result<VCard> card;
};
QList<CardAt> cardsOf(const QByteArray &data);

// The readable contacts of a folder (not its sub-folders), in the folder's order; group cards
// and cards that cannot be read are left out (`problems` gets why, if given).
QList<ContactEntry> listContacts(const QString &folderPath, QStringList *problems = nullptr);

// The contact folder and every folder below it, as paths relative to `contactsRoot` ("" for
// the root), in the store's order.
QStringList contactFolders(const QString &contactsRoot);

// Writes a new contact into the folder as a file of its own, named after its UID (one is made
// when the card has none); the path of the file.
mm::Result<QString> addContact(const QString &folderPath, VCard card);
// Changes the fields the host edits of the card at `position` of the file; the card's other
// lines and the file's other cards stay as they were.
mm::Result<> updateContact(const QString &filePath, int position, const VCard &card);
// Removes the card at `position`: the whole file when it is the file's only card.
mm::Result<> removeContact(const QString &filePath, int position);

// What an import brought into a folder.
struct ImportResult {
    int added = 0;
    QStringList problems;   // each card or row left out, and why
};

// Each readable card of the vCard data becomes a contact file of its own in the folder, with
// every line it had. `source` names the data in the problems.
mm::Result<ImportResult> importVCards(const QString &folderPath, const QByteArray &data, const QString &source);

}   // namespace host::local
