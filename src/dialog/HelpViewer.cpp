#include "HelpViewer.h"

#include "DialogSettings.h"
#include "host/SettingsStore.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace dialog {

HelpViewer::HelpViewer(QString command, StartProcess startProcess)
    : m_command(std::move(command)), m_startProcess(std::move(startProcess))
{
}

QString HelpViewer::read(const host::SettingsStore &store)
{
    return store.GetSetting(settingsApplication(), settingsSection(), u"HelpViewer"_s, defaultCommand());
}

QString HelpViewer::defaultCommand()
{
    const QString viewers[] = {u"xchm"_s, u"kchmviewer"_s, u"xdg-open"_s};
    for (const QString &viewer : viewers) {
        if (!QStandardPaths::findExecutable(viewer).isEmpty())
            return viewer;
    }
    return viewers[2];
}

bool HelpViewer::open(const QString &helpFile) const
{
    QStringList arguments = QProcess::splitCommand(m_command);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    arguments.append(helpFile);
    return m_startProcess(program, arguments);
}

QString HelpViewer::failureText() const
{
    return u"The help viewer \"%1\" could not be started. Install xchm or kchmviewer, or name the viewer "
           u"program in the setting \"HelpViewer\" of the section \"Settings\"."_s.arg(m_command);
}

} // namespace dialog
