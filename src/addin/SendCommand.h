#pragma once

#include <QString>

namespace host {
class AddInInstance;
class Application;
} // namespace host

namespace dialog {
struct Prompts;
}

namespace addin {

// What the send command takes from the add-in's connection.
struct SendCommandPorts {
    host::Application &application;
    host::AddInInstance &addIn;   // object creation by name and the settings store
    dialog::Prompts &prompts;
    QString logFolder;            // where the activity log lies
};

// One click of the add-in's button: loads the language, writes the log start, takes the active
// window's message as the template, shows the sending dialog and, on a send request, runs the
// send engine and discards the composed message; then the log end. A failure from the log
// start on is shown in a plain box and ends the click. Throws nothing.
void goButtonClick(SendCommandPorts &ports);

} // namespace addin
