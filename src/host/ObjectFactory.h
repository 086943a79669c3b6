#pragma once

#include "Error.h"
#include "HostObject.h"

#include <QString>

#include <memory>

namespace host {

inline const QString progIdApplication = QStringLiteral("Outlook.Application");
inline const QString progIdSafeMailItem = QStringLiteral("Redemption.SafeMailItem");
inline const QString progIdSafeContactItem = QStringLiteral("Redemption.SafeContactItem");
inline const QString progIdMAPIUtils = QStringLiteral("Redemption.MAPIUtils");

// Creates host objects by programmatic identifier. Every creation the add-in makes goes
// through here, so a test can make any of them fail.
class MM_HOSTAPI_EXPORT ObjectFactory
{
public:
    virtual ~ObjectFactory();
    // Null when there is no such object.
    virtual std::shared_ptr<HostObject> CreateObject(const QString &progId) = 0;
};

// CreateObject as the type the identifier stands for; throws mm::Error when it cannot be made.
template <typename T>
std::shared_ptr<T> createObject(ObjectFactory &factory, const QString &progId)
{
    auto object = std::dynamic_pointer_cast<T>(factory.CreateObject(progId));
    if (!object)
        throw mm::Error(QStringLiteral("The object \"%1\" cannot be created.").arg(progId));
    return object;
}

}   // namespace host
