#pragma once

#include "AccessReader.h"

namespace sources {

// Opens a Jet 3 / Jet 4 / ACE database file (.mdb, .accdb) read-only with libmdb (mdbtools).
// Tables and columns are looked up by name without regard to case, as Access does. Dates read
// as "yyyy-mm-dd hh:mm:ss". libmdb reports Null and zero-length text alike, so both read as
// Null. libmdb is not safe against damaged files: the add-in runs it in the helper program
// (ChildReader), never in its own process.
mm::Result<std::unique_ptr<Database>> openLibMdb(const QString &path);

}   // namespace sources
