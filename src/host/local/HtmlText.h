#pragma once

#include <QString>

namespace host::local {

// The text a reader of an HTML body sees, for the plain-text alternative of a message:
// tags, comments, scripts, styles and titles dropped, white space collapsed as a browser
// does, line breaks at <br> and around block elements, character references decoded.
QString htmlToPlainText(const QString &html);

}   // namespace host::local
