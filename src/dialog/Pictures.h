#pragma once

#include <QIcon>
#include <QPixmap>

namespace dialog {

// The dialog's pictures, drawn rather than stored.

// Picture 1, 2 or 3 of the source type list: a worksheet, a database, a text file.
QIcon sourceTypePicture(int picture);
// The mark in front of every numbered step.
QPixmap stepPicture();
// The envelopes of the loading panel.
QPixmap loadingPicture();
// The help book of the help file chooser.
QPixmap helpPicture();

} // namespace dialog
