#include "HelpViewer.h"

#include "DialogSettings.h"
#include "host/SettingsStore.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace dialog {

HelpViewer::HelpViewer(QString command, StartProcess startProcess, ShowInWindow showInWindow)
    : m_command(std::move(command)), m_startProcess(std::move(startProcess)), m_showInWindow(std::move(showInWindow))
{
}

QString HelpViewer::read(const host::SettingsStore &store)
{
    return store.GetSetting(settingsApplication(), settingsSection(), u"HelpViewer"_s, QString());
}

mm::Result<> HelpViewer::open(const QString &helpFile) const
{
    if (builtIn())
        return m_showInWindow(helpFile);
    QStringList arguments = QProcess::splitCommand(m_command);
    if (!arguments.isEmpty()) {
        const QString program = arguments.takeFirst();
        arguments.append(helpFile);
        if (m_startProcess(program, arguments))
            return {};
    }
    return mm::ResultError{u"The help viewer \"%1\" named in the setting \"HelpViewer\" of the section \"Settings\" "
                           u"could not be started. Correct the setting, or empty it to read the help in the "
                           u"built-in help window."_s.arg(m_command)};
}

} // namespace dialog
