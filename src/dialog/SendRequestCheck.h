#pragma once

#include <QString>

namespace dialog {

// The two checks every send button makes before it builds the send list, whatever the way of
// sending: 0 when both pass, else the number of the text that says what is wrong — 45 when
// the pack size's leading number is 0 (empty, "0", letters), 47 when the own address is not
// valid. The own address is checked on a copy: the box keeps its text untrimmed.
qint16 sendRequestCheck(const QString &packSizeText, const QString &ownAddressText);

} // namespace dialog
