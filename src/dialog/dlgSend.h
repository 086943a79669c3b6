#pragma once

#include "DialogContext.h"
#include "DialogSettings.h"
#include "Prompts.h"
#include "host/Error.h"

#include <QDialog>

#include <memory>

class QLabel;

namespace sending {
class SplashForm;
}

namespace dialog {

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
    // The unload (closing the window, Escape, the Close Without Sending buttons): clears gbSend.
    void done(int result) override;

    // Character set and language texts of the controls.
    void ApplyLanguageTexts();
    // The entries of cmbLang: the languages in the language folder.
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
    // Writes a rejected address to the activity log and notes that one was written.
    void LogInvalidAddress(const QString &value, const QString &source);
    // The report of rejected addresses when one was written to the log; then starts counting anew.
    void ReportInvalidAddresses();

    QLabel *lblNos(int index) const;
    QLabel *lblTexts(int index) const;
    QLabel *Image1(int index) const;
    const dlgSendUi &controls() const { return *ui; }
    // The titles of the contact-list columns in the loaded language (texts 12, 77 to 80, 101).
    const QStringList &contactColumnTitles() const { return m_contactColumnTitles; }

    bool gbSend = false;        // a send button accepted its input
    qint16 mergeType = 0;       // 0: plain send; 1: send by merging
    bool isMass = false;        // true: one message per row; false: BCC packs
    qint16 CheckCount = 0;      // checked contacts
    qint16 CheckIt = 0;         // checked rows of the merge result list
    qint16 FolderCount = 0;     // the highest contact list number created
    qint16 ActiveFolder = 0;    // the contact list in front; 0 is the template
    bool InvalidLogged = false; // a rejected address was logged since the last report
    qint32 InvalidCount = 0;    // rejected addresses met since the last report

    // --- Contacts panel and address import (dlgSend_contacts.cpp) ---
    // --- end of contacts panel ---

    // --- External sources (dlgSend_sources.cpp) ---
    // --- end of external sources ---

    // --- Send list and send buttons (dlgSend_sendlist.cpp) ---
    // --- end of send list ---

private:
    // The language-change handler: the user picked an entry of cmbLang, or OpenSettings selected it.
    void cmbLang_Click();
    void Command15_Click();   // Save Configuration
    void Command16_Click();   // Discard Changes
    void SSTab1_Click();      // the contacts panel follows the current tab
    void Label7_Click();      // web link
    void Label25_Click();     // help link
    void rebuildSourceTypes();
    // Runs an event handler; an error it raises is shown instead of reaching the event loop.
    template <typename Handler>
    void handleEvent(Handler handler);

    // --- Contacts panel private (dlgSend_contacts.cpp) ---
    void connectContacts();   // called once by the constructor
    // --- end of contacts panel private ---

    // --- External sources private (dlgSend_sources.cpp) ---
    void connectSources();   // called once by the constructor
    // --- end of external sources private ---

    // --- Send list private (dlgSend_sendlist.cpp) ---
    void connectSendButtons();   // called once by the constructor
    // --- end of send list private ---

    DialogContext &m_context;
    const std::unique_ptr<dlgSendUi> ui;
    MakerInfo m_maker;
    QStringList m_contactColumnTitles;
    bool FormStarted = false;
    sending::SplashForm *m_splash = nullptr;   // the splash window while StartUpTest runs; null otherwise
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

} // namespace dialog
