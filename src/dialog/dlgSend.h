#pragma once

#include "DialogContext.h"
#include "DialogSettings.h"
#include "Prompts.h"
#include "contacts/ContactLists.h"
#include "host/Error.h"
#include "host/Runs.h"
#include "sources/ChildReader.h"
#include "sources/CsvSource.h"
#include "sources/MergeResultModel.h"
#include "sources/TablePanel.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

#include "sending/SendRequest.h"

#include <optional>

namespace host {
class MailItem;
}   // namespace host

namespace sending {
class CopyPreview;
class RowCopy;
struct PlannedRun;
struct PreSendFindings;
}   // namespace sending

namespace dialog {

class HelpWindow;
class SplashForm;
class dlgSendUi;

// The sending dialog: the user picks the recipients and the way of sending. The send command
// creates one per click, calls Form_Load, shows it modally and reads the public fields and the
// send list afterwards. Holds the settings working copy (DialogSettings) and the state shared
// with the send command; owns its controls (dlgSendUi) through Qt parents.
class dlgSend : public QDialog, public DialogSettings
{
    Q_OBJECT

public:
    explicit dlgSend(DialogContext &context, QWidget *parent = nullptr);
    ~dlgSend() override;

    // The load of the dialog: the start sequence, with the start-up work once per dialog. The
    // send command calls it before exec(); errors go to the caller. Leaves the dialog hidden.
    void Form_Load();
    // The unload (closing the window, Escape, the Close Without Sending buttons): clears the send request.
    void done(int result) override;

    // Character set and language texts of the controls.
    void ApplyLanguageTexts();
    // The entries of cmbLang: the languages in the language folder, each shown by its own name
    // ("Deutsch") with its file's name ("GERMAN") as the entry's data.
    void GetLanguageFiles();
    void ReadSettings();
    // Throws mm::Error when the store refuses a value.
    void WriteSettings();
    // Shows the working copy on the configuration tab; selecting the language runs the
    // language change.
    void OpenSettings();
    // Fills cmbStartPage with the tab captions.
    void TabNames();
    // Runs StartProcedure and ignores its result.
    bool StartUpTest();
    // Reads the contact folders into the tree and lists, moving the splash window's bar.
    bool StartProcedure();
    // The own address the BCC option starts with when none is set: the sender's, when valid.
    QString senderAddress() const;
    // The report of rejected addresses when one was written to the log; then starts counting anew.
    void ReportInvalidAddresses();

    QLabel *lblNos(int index) const;
    QLabel *lblTexts(int index) const;
    QLabel *Image1(int index) const;
    const dlgSendUi &controls() const { return *ui; }
    // The titles of the contact-list columns in the loaded language (texts 12, 77 to 80, 101).
    const QStringList &contactColumnTitles() const { return m_contactColumnTitles; }

    // What a send button accepted: the send list and the way of sending; none when the dialog
    // was closed without sending. isHTML is left for the send command to set.
    const std::optional<sending::SendRequest> &sendRequest() const { return m_sendRequest; }
    qint16 CheckIt = 0;   // checked rows of the merge result list

    // --- Contacts panel and address import (dlgSend_contacts.cpp) ---
    // The tree, the contact lists and their counts: the one place that state is kept.
    contacts::ContactLists &contactLists() { return m_contacts; }
    int CheckCount() const { return m_contacts.checkCount().CheckCount(); }   // checked contacts
    qint16 FolderCount() const { return m_contacts.FolderCount(); }           // the highest contact list number
    qint16 ActiveFolder() const { return m_contacts.ActiveFolder(); }         // the list in front; 0 the template
    bool InvalidLogged() const { return m_contacts.InvalidLogged(); }         // logged since the last report
    qint32 InvalidCount() const { return m_contacts.InvalidCount(); }         // met since the last report
    // --- end of contacts panel ---

    // --- External sources (dlgSend_sources.cpp) ---
    QString ConnStr;   // the database panel's connection text, set from the file chosen by Browse
    // --- end of external sources ---

    // --- Send list and send buttons (dlgSend_sendlist.cpp) ---
    // The send list the send buttons built (ListView2): read by the send command.
    const sending::SendList &sendList() const;
    // --- end of send list ---

private:
    // The language-change handler: the user picked an entry of cmbLang, or OpenSettings selected it.
    void cmbLang_Click();
    void Command15_Click();   // Save Configuration
    void Command16_Click();   // Discard Changes
    void SSTab1_Click();      // the contacts panel follows the current tab
    void Label7_Click();      // web link
    void Label25_Click();     // help link
    // Shows a help file in the built-in help window, which is opened once and kept.
    mm::Result<> showHelp(const QString &helpFile);
    void rebuildSourceTypes();
    // Runs an event handler; an error it raises is shown instead of reaching the event loop.
    template <typename Handler>
    void handleEvent(Handler handler);

    // --- Contacts panel private (dlgSend_contacts.cpp) ---
    void connectContacts();                                                 // called once by the constructor
    void logRejectedAddress(const QString &value, const QString &source);   // the activity log's append
    void showCheckedCount();                                                // Label5 and Label17 from the checked count
    void Command1_Click();                                                  // Import...
    void ListView2_Click();                                                 // a row of the send list

    contacts::ContactLists m_contacts{
        [this](const QString &value, const QString &source) { logRejectedAddress(value, source); }};
    // --- end of contacts panel private ---

    // --- External sources private (dlgSend_sources.cpp) ---
    void connectSources();   // called once by the constructor
    void cmbType_Click();    // shows the panel of the chosen source type
    void btnBrowseExcel_Click();
    void ddSheets_Click();
    void cmdImport_Click();
    void btnBrowseAccess_Click();
    void ddTables_Click();
    void btnImport2_Click();
    void btnBrowseCSV_Click();
    void txtSeperator_Change();
    void btnCSVImport_Click();
    // Fills a panel's field list and its e-mail drop-down with the same names in the same order,
    // the fields chosen before chosen again where the names are there (sources::carryOver).
    void showFields(QListWidget *list, QComboBox *email, const QList<sources::Field> &fields);
    // The file, the tables and the fields of a workbook or database panel.
    void showTablePanel(const sources::TablePanel &panel, QLineEdit *file, QComboBox *tables, QListWidget *list,
                        QComboBox *email);
    // Keeps CheckIt and Label21 with the checked rows of the merge result list.
    void showCheckIt(qint16 count);
    // Fills the attachment and Cc field lists with the result list's fields, keeping the
    // chosen ones where they are still there.
    void showExtraFields();
    // What each row of the result list adds to its copy: the chosen fields and file pattern;
    // relative file names start in the folder of the imported file.
    sending::RowExtras resultExtras() const;

    sources::MergeResultModel m_result;                               // lvwResult
    int m_sourceType = 0;                                             // the source format shown (cmbType)
    QString m_resultFolder;                                           // of the file the result list came from
    sources::TablePanel m_excel{sources::makeWorkbookReader()};       // picExcel
    sources::TablePanel m_access{sources::makeDatabaseReader()};      // picAccess
    sources::CsvPanel m_csv;                                          // picCSV
    QHash<const QListWidget *, sources::FieldNames> m_chosenFields;   // by a panel's field list
    // --- end of external sources private ---

    // --- Send list private (dlgSend_sendlist.cpp) ---
    void connectSendButtons();   // called once by the constructor
    void Command2_Click();       // Send
    void Command9_Click();       // Send By Merging, contacts
    void Command11_Click();      // Send By Merging, external source
    // Replaces the send list's columns, then checks the pack size and the own address; false
    // (after saying what is wrong) when a check failed.
    bool startSendList(const QStringList &headers);
    // Every checked row of contact lists 1 and up, in order; with the further columns or not.
    QList<QStringList> checkedContacts(bool withValues) const;
    void appendCheckedContacts(bool withValues);
    void acceptSendRequest(sending::SendRequest::Mode mode, const sending::RowExtras &extras = {});
    // The unsubscribe switch follows the tab and the way of sending: off and disabled for BCC
    // packs, else as the user left it; the fields only while it is on.
    void showUnsubscribe();
    // The way out the switch and its fields ask for, as the send command receives it (no key,
    // the address as typed: empty is the sender's).
    sending::SendRequest::Unsubscribe unsubscribeChoice(bool perRecipient) const;
    std::optional<sending::SendRequest> m_sendRequest;
    bool m_unsubscribeWanted = true;   // the switch as the user last set it
    // --- end of send list private ---

    // --- Preview, test send and the check before a run (dlgSend_presend.cpp) ---
    // The message of the active message window, its format and the account that sends it.
    struct MessageTemplate {
        std::shared_ptr<host::MailItem> item;
        bool isHTML = false;
        QString fromName;
        QString fromAddress;
        int recipientsPerMessage = 0;
        qint64 messageSizeLimit = 0;
    };

    void connectPreSend();   // called once by the constructor
    // Throws mm::Error when there is no message window with a mail message.
    MessageTemplate messageTemplate() const;
    // What a run of `list` would send now.
    sending::PlannedRun plannedRun(const MessageTemplate &message, sending::SendList list, bool merge,
                                   bool perRecipient, const sending::RowExtras &extras = {}) const;
    // The run the send button of tab `tab` (0 to 2) would start with the recipients ticked now.
    sending::PlannedRun plannedRunOfTab(int tab, const MessageTemplate &message) const;
    // The preview of that run, starting at the selected row (or the first ticked one); null,
    // after saying so, when nothing is ticked.
    std::unique_ptr<sending::CopyPreview> previewOfTab(int tab, const MessageTemplate &message, int &page);
    void cmdPreview_Click(int tab);
    void cmdSendTest_Click(int tab);
    // Sends the copy of page `page` to the own address alone and says where it went.
    void sendTest(const sending::CopyPreview &preview, const MessageTemplate &message, int page);
    // After the dialog's own checks, before it hides: the common mistakes of the run, if any,
    // in one box. False when the user goes back; the send list is then empty again.
    bool confirmRun(sending::SendRequest::Mode mode, const sending::RowExtras &extras);
    // The check before a run, on a worker thread (it opens every row's files) while a progress
    // window shows how far it is; the dialog stays responsive. findings.stopped: the user
    // stopped it. The suppressed addresses among the run's are looked up there too.
    sending::PreSendFindings checkInBackground(sending::PlannedRun run, const sending::RowCopy &copies,
                                               host::RunStore &runs);
    // --- end of preview private ---

    DialogContext &m_context;
    const std::unique_ptr<dlgSendUi> ui;
    MakerInfo m_maker;
    QStringList m_contactColumnTitles;
    bool FormStarted = false;
    SplashForm *m_splash = nullptr;   // the splash window while StartUpTest runs; null otherwise
    HelpWindow *m_help = nullptr;     // a window of its own, child of the dialog; null until help is first shown
};

template <typename Handler>
void dlgSend::handleEvent(Handler handler)
{
    try {
        handler();
    } catch (const mm::Error &error) {
        m_context.prompts.message(Icon::Exclamation, QString(), error.description());
    } catch (const std::exception &error) {
        m_context.prompts.message(Icon::Exclamation, QString(), QString::fromLocal8Bit(error.what()));
    }
}

}   // namespace dialog
