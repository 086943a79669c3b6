#pragma once

#include <QString>

// How the pack-size box (Text2) is read: by the message-count label, the send buttons' check
// and the send command alike.
namespace contacts {

// The number at the start of a text: leading spaces and tabs are skipped, then an optional
// sign, digits with at most one decimal point ("." whatever the locale) and an optional
// exponent ("e" or "E", an optional sign, digits). A text that does not start with a number
// gives 0. Too large a number gives an infinity.
double leadingNumber(const QString &text);

// The nearest whole number; halves go to the even neighbour (2.5 gives 2, 3.5 gives 4).
double roundHalfEven(double value);

// The pack size a pack-size text stands for: its leading number, rounded as above. Throws
// mm::Error (Overflow) when that does not fit into 32 bits.
qint32 packSizeOf(const QString &text);

}   // namespace contacts
