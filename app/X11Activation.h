#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace app {

// The time of the user's action that a launcher puts at the end of a startup notification id
// ("…_TIME<X server time>"); none when the id holds no time.
std::optional<quint32> startupTime(const QString &startupId);

// On an X11 desktop: asks the window manager again to make the window active, this time with
// the time of the user's action from the startup id, which its focus-stealing prevention weighs
// against the user's latest input elsewhere; then ends the launcher's startup feedback for the
// id (the busy cursor). Does nothing on other platforms or without an id.
void activateForStartup(QWidget *window, const QString &startupId);

}   // namespace app
