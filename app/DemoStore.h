#pragma once

#include "host/Result.h"

#include <QString>

namespace app {

// Fills a new mail store with the demo data built into the program: the contacts tree and
// a draft with placeholders (Drafts/cur/demo-draft.eml). A store that already has contacts
// is left as it is. Returns the draft's path when the store holds it, else an empty text.
mm::Result<QString> createDemoStore(const QString &root);

}   // namespace app
