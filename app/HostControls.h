#pragma once

#include "host/CommandBars.h"

#include <QIcon>

#include <memory>

namespace app {

inline const QString standardBarName = QStringLiteral("Standard");

// The host's own controls. Their identifiers lie below those of controls added at run time,
// and a built-in control's face carries its control's identifier.
enum HostControlId : int {
    idClose = 106,
    idSend = host::idSend,
};

bool isHostControl(int id);
// A new instance of one of the host's own controls, with its caption, face and style.
std::shared_ptr<host::CommandBarControl> makeHostControl(HostControlId id);
// The picture of a face; null for a face the host has no picture of.
QIcon faceIcon(int faceId);

}   // namespace app
