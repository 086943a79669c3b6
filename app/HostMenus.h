#pragma once

class QMainWindow;
class QMenu;

namespace app {

class Host;

// The menus and the status-bar Outbox count that every window of the host has.
// Returns the File menu (New Message, Open...), for the window to add its own entries to.
QMenu *addHostMenus(QMainWindow &window, Host &host);

}   // namespace app
