#pragma once

#include <QIcon>
#include <QPixmap>

namespace dialog {

// The dialog's pictures, drawn rather than stored.

// Picture 1, 2 or 3 of the source type list: a worksheet, a database, a text file.
QIcon sourceTypePicture(int picture);
// Picture 3 of ImageList1: a contact card, in front of every contact and every merge result row.
QIcon contactCardPicture();
// Picture 1 of ImageList1: a folder, in front of every node of the contact tree.
QIcon folderPicture();
// The mark in front of every numbered step.
QPixmap stepPicture();
// The envelopes of the loading panel.
QPixmap loadingPicture();
// The help book of the help file chooser.
QPixmap helpPicture();

}   // namespace dialog
