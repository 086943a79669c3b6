#pragma once

#include "language/Language.h"

#include <QString>

#include <optional>

namespace dialog {

// The two checks every send button makes before it builds the send list, whatever the way of
// sending: nullopt when both pass, else the text that says what is wrong — PackSizeZero when
// the pack size rounds to less than 1 (empty, "0", "0.4", "-5", letters), OwnAddressInvalid when
// the own address is not valid. The own address is checked on a copy: the box keeps its text untrimmed.
std::optional<language::Text> sendRequestCheck(const QString &packSizeText, const QString &ownAddressText);

}   // namespace dialog
