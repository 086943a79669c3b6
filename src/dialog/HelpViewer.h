#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace host {
struct SettingsStore;
}

namespace dialog {

// Opens a compiled help file (.chm) in the help viewer: a program started with an argument
// vector, never through a shell. Nothing waits for the viewer or watches it.
class HelpViewer
{
public:
    // Starts `program` with `arguments`; false when it cannot be started.
    using StartProcess = std::function<bool(const QString &program, const QStringList &arguments)>;

    // command: a program name or path, optionally followed by arguments of its own
    // ("kchmviewer", "okular --unique"); the help file is passed as the last argument.
    HelpViewer(QString command, StartProcess startProcess);

    // The "HelpViewer" setting, defaultCommand() when it was never written.
    static QString read(const host::SettingsStore &store);
    // The first of xchm, kchmviewer and xdg-open found in PATH; "xdg-open" when none is.
    static QString defaultCommand();

    const QString &command() const { return m_command; }
    // False when the viewer cannot be started.
    bool open(const QString &helpFile) const;
    // What to tell the user when open() failed.
    QString failureText() const;

private:
    QString m_command;
    StartProcess m_startProcess;
};

} // namespace dialog
