#pragma once

#include "SendList.h"

namespace sending {

// `text` with every "#" + header + "#" of the list's columns replaced by the value of row
// `row` (1-based): column by column, left to right, non-overlapping, letter case exact.
// A value holding a later column's placeholder gets it replaced too; of two equal headers the
// first wins. Throws mm::Error when the row has no value for a column.
QString MergeFields(const QString &text, const SendList &list, int row);

} // namespace sending
