/*
 * Anchors the type information of the two collection interfaces through out-of-line destructors.
 */
#include "Items.h"

namespace host {

FolderCollection::~FolderCollection() = default;
ItemCollection::~ItemCollection() = default;

}   // namespace host
