#pragma once

#include <QString>

namespace dialog {

// A file-type filter in the pipe form "Excel Files (*.xls)|*.xls|All Files (*.*)|*.*" (pairs of
// a description and its patterns, the patterns parted by ";") in the form Qt's file dialog
// takes: "Excel Files (*.xls);;All Files (*)". Qt matches the patterns written in the
// parentheses, so they are rebuilt from the pattern part, and "*.*" becomes "*" so that names
// without a dot are offered too. A description without its patterns is left out.
QString qtFileFilter(const QString &pipeFilter);

}   // namespace dialog
