#pragma once

#include <QString>

namespace language {

// The program folder: the folder that holds the add-in's library (or, in a test, the test
// program). Languages/ and the help files lie there.
QString programFolder();

// Points the program folder elsewhere; an empty text returns to the library's own folder.
void setProgramFolder(const QString &folder);

// The file in `folder` whose name equals `fileName` without regard to case, as a full path;
// empty when there is none. A name holding a path separator never matches.
QString findFileIgnoringCase(const QString &folder, const QString &fileName);

}   // namespace language
