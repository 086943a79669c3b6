#pragma once

#include "host/Runs.h"

#include <QString>

#include <optional>

// The words for the states the store records: in the loaded language for windows, in fixed
// English for files that other programs read.
namespace runs {

using host::RowState;
using host::RunCounts;
using host::RunRow;
using host::SuppressionReason;

// "not sent", "waiting", ...: the state as the lists show it, in the loaded language.
QString stateText(RowState state);
// The state in fixed English words, for files that other programs read.
QString stateName(RowState state);
// Why the row is in its state, in the loaded language: the server's reply, or the reason the
// store recorded, with the next attempt of a deferred row.
QString replyText(const RunRow &row);
// "Delivered 12, refused 1, waiting 3, in doubt 0, not sent 84", in the loaded language.
// Followed by ", bounced 2, unsubscribed 1, …" when any row came back or was left out.
QString countsText(const RunCounts &counts);
// Why an address is on the suppression list, in the loaded language.
QString suppressionText(SuppressionReason reason);
// The same in fixed English words ("hard bounce"), for files other programs read, and back.
QString suppressionName(SuppressionReason reason);
std::optional<SuppressionReason> suppressionOfName(const QString &name);

}   // namespace runs
