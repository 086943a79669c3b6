/*
 * Defines the destructors of four interfaces out of line, which anchors their type information
 * here.
 */
#include "Application.h"
#include "AddIn.h"
#include "ObjectFactory.h"
#include "Redemption.h"

namespace host {

Inspectors::~Inspectors() = default;
RecipientCollection::~RecipientCollection() = default;
ObjectFactory::~ObjectFactory() = default;
AddIn::~AddIn() = default;

}   // namespace host
