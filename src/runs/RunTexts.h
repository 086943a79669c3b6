#pragma once

#include "host/Runs.h"

#include <QString>

// The words for the states the store records: in the loaded language for windows, in fixed
// English for files that other programs read.
namespace runs {

using host::RowState;
using host::RunCounts;
using host::RunRow;

// "not sent", "waiting", ...: the state as the lists show it, in the loaded language.
QString stateText(RowState state);
// The state in fixed English words, for files that other programs read.
QString stateName(RowState state);
// Why the row is in its state, in the loaded language: the server's reply, or the reason the
// store recorded, with the next attempt of a deferred row.
QString replyText(const RunRow &row);
// "Delivered 12, refused 1, waiting 3, in doubt 0, not sent 84", in the loaded language.
QString countsText(const RunCounts &counts);

}   // namespace runs
