#include "SendCommand.h"

#include "contacts/PackSize.h"
#include "dialog/DialogContext.h"
#include "dialog/Prompts.h"
#include "dialog/dlgSend.h"
#include "dialog/dlgSendUi.h"
#include "host/AddIn.h"
#include "host/Error.h"
#include "language/Language.h"
#include "log/ActivityLog.h"
#include "sending/SendMassMail.h"
#include "sending/dlgProgress.h"

#include <QCoreApplication>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace addin {
namespace {

const QString appName = u"Corvane Mass Mailer"_s;
const QString sentFolderName = u"Corvane Mass Mailer"_s;

// The first direct sub-folder of Sent Items named exactly "Corvane Mass Mailer", or null.
std::shared_ptr<host::Folder> addInSentFolder(host::Application &application)
{
    auto sentItems = application.GetNamespace(u"MAPI"_s).GetDefaultFolder(host::olFolderSentMail);
    host::FolderCollection &folders = sentItems->Folders();
    for (int i = 1; i <= folders.Count(); ++i) {
        auto folder = folders.Item(i);
        if (folder->Name() == sentFolderName)
            return folder;
    }
    return nullptr;
}

void runClick(SendCommandPorts &ports, activitylog::ActivityLog &log)
{
    log.TrimActivityLog();
    log.WriteLogStart();

    const auto inspector = ports.application.ActiveInspector();
    if (!inspector)
        throw mm::Error(u"There is no active message window."_s);
    const auto templ = std::dynamic_pointer_cast<host::MailItem>(inspector->CurrentItem());
    if (!templ)
        throw mm::Error(u"The active window holds no mail message."_s);
    if (auto folder = addInSentFolder(ports.application))
        templ->setSaveSentMessageFolder(std::move(folder));

    dialog::DialogContext context{ports.addIn.settings(), ports.prompts, log, ports.addIn.factory()};
    auto dlg = std::make_unique<dialog::dlgSend>(context);
    dlg->Form_Load();
    dlg->exec();

    const bool isHTML = inspector->EditorType() == host::olEditorHTML;
    if (dlg->gbSend) {
        const qint32 packSize = contacts::packSizeOf(dlg->controls().Text2->text());
        const QString toText = dlg->controls().Text3->text();
        sending::SendPorts enginePorts{ports.addIn.factory(),
                                  []() -> sending::Progress & {
                                      auto *window = new sending::dlgProgress;   // deletes itself when closed
                                      window->show();
                                      return *window;
                                  },
                                  [] { QCoreApplication::processEvents(); }};
        sending::SendMassMail(enginePorts, templ, dlg->sendList(), isHTML, dlg->isMass, packSize, toText, dlg->mergeType);
        templ->Close(host::olDiscard);
    }
    dlg.reset();
    log.WriteLogEnd();
}

} // namespace

void goButtonClick(SendCommandPorts &ports)
{
    const QString language = ports.addIn.settings().GetSetting(appName, u"Settings"_s, u"Language"_s, u"ENGLISH"_s);
    try {
        language::LoadLanguageFile(language);
    } catch (const mm::Error &error) {   // no language is loaded yet: this box is in English
        ports.prompts.message(dialog::Icon::Exclamation, appName,
                              u"The language \"%1\" cannot be loaded, so the mass mail dialog cannot open.\n%2"_s
                                  .arg(language, error.description()));
        return;
    }
    activitylog::ActivityLog log(ports.logFolder);
    try {
        runClick(ports, log);
    } catch (const mm::Error &error) {
        ports.prompts.message(dialog::Icon::None, QString(), error.description());
    } catch (const std::exception &error) {
        ports.prompts.message(dialog::Icon::None, QString(), QString::fromLocal8Bit(error.what()));
    }
}

} // namespace addin
