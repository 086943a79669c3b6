#pragma once

#include "SendList.h"

namespace sending {

// `text` with every "#" + header + "#" of the list's columns replaced by the value of row
// `row` (1-based): column by column, left to right, non-overlapping, letter case exact.
// A value holding a later column's placeholder gets it replaced too; of two equal headers the
// first wins. Throws mm::Error when the row has no value for a column. Values go in as they
// are: for subjects and plain-text bodies.
QString MergeFields(const QString &text, const SendList &list, int row);

// MergeFields for an HTML body: each value goes in escaped as text (& < > " ' as character
// references), so a value shows as the recipient's data and never acts as markup, also inside
// a quoted attribute. A line break of a value (CR LF, CR or LF) becomes <br>, so it shows as
// one in the HTML part and in the plain part made from it.
QString mergeFieldsHtml(const QString &html, const SendList &list, int row);

// A subject is one line: the line breaks a merged value brings along become spaces.
QString subjectLine(QString text);

}   // namespace sending
