/*
 * Sends a help file either to the built-in window callback or to an outside program, and turns a
 * failed start into a message for the user.
 */
#include "HelpViewer.h"

#include "DialogSettings.h"
#include "host/SettingsStore.h"
#include "language/Language.h"

#include <QProcess>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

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
    // Quotes keep a program path with spaces in one piece. "okular --unique" leaves "--unique" as
    // the first argument, with the help file after it.
    QStringList arguments = QProcess::splitCommand(m_command);
    if (!arguments.isEmpty()) {
        const QString program = arguments.takeFirst();
        arguments.append(helpFile);
        if (m_startProcess(program, arguments))
            return {};
    }
    // An empty split and a refused start both end here.
    return mm::ResultError{LangText(Text::HelpViewerNotStarted, QStringList{m_command})};
}

}   // namespace dialog
