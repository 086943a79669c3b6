#pragma once

#include "host/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace host {
struct SettingsStore;
}

namespace dialog {

// Opens a compiled help file (.chm): in the built-in help window, or in the program the
// "HelpViewer" setting names, started with an argument vector, never through a shell. Nothing
// waits for an outside viewer or watches it.
class HelpViewer
{
public:
    // Starts `program` with `arguments`; false when it cannot be started.
    using StartProcess = std::function<bool(const QString &program, const QStringList &arguments)>;
    // Shows a help file in the built-in help window; the error says why it could not.
    using ShowInWindow = std::function<mm::Result<>(const QString &helpFile)>;

    // command: empty for the built-in window, else a program name or path, optionally followed
    // by arguments of its own ("kchmviewer", "okular --unique"); the help file is then passed
    // as the last argument.
    HelpViewer(QString command, StartProcess startProcess, ShowInWindow showInWindow);

    // The "HelpViewer" setting; empty (the built-in window) when it was never written.
    static QString read(const host::SettingsStore &store);

    const QString &command() const { return m_command; }
    bool builtIn() const { return m_command.trimmed().isEmpty(); }
    // The error is what to tell the user.
    [[nodiscard]] mm::Result<> open(const QString &helpFile) const;

private:
    QString m_command;
    StartProcess m_startProcess;
    ShowInWindow m_showInWindow;
};

}   // namespace dialog
