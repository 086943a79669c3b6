#pragma once

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace activitylog {
class ActivityLog;
}
namespace host {
struct SettingsStore;
}

namespace dialog {

struct Prompts;

// What the sending dialog takes from outside: the settings store, the boxes and file questions,
// the activity log, and the two ways out to other programs (web page, help viewer). The
// referenced objects outlive the dialog.
struct DialogContext {
    host::SettingsStore &settings;
    Prompts &prompts;
    activitylog::ActivityLog &log;
    // Opens the maker's web page; false when no browser took it.
    std::function<bool(const QUrl &)> openUrl = &QDesktopServices::openUrl;
    // Starts the help viewer; false when it cannot be started.
    std::function<bool(const QString &program, const QStringList &args)> startProcess =
        [](const QString &program, const QStringList &args) { return QProcess::startDetached(program, args); };
};

} // namespace dialog
