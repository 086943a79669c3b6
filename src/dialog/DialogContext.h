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
class ObjectFactory;
struct SettingsStore;
}   // namespace host

namespace dialog {

struct Prompts;

// What the sending dialog takes from outside: the settings store, the boxes and file questions,
// the activity log, the host's object factory (the contact reading gets the application and
// the contact wrappers from it), and the two ways out to other programs (web page, help
// viewer). The referenced objects outlive the dialog.
struct DialogContext {
    host::SettingsStore &settings;
    Prompts &prompts;
    activitylog::ActivityLog &log;
    host::ObjectFactory &factory;
    // Opens the maker's web page; false when no browser took it.
    std::function<bool(const QUrl &)> openUrl = &QDesktopServices::openUrl;
    // Starts the help viewer; false when it cannot be started.
    std::function<bool(const QString &program, const QStringList &args)> startProcess =
        [](const QString &program, const QStringList &args) { return QProcess::startDetached(program, args); };
};

}   // namespace dialog
