#include "dlgSend.h"

#include "ChmFile.h"
#include "ClickLabel.h"
#include "FittedListView.h"
#include "HelpViewer.h"
#include "HelpWindow.h"
#include "LanguageList.h"
#include "Pictures.h"
#include "SplashForm.h"
#include "contacts/IsValidEmail.h"
#include "dlgSendUi.h"
#include "frmChm.h"
#include "host/Application.h"
#include "host/ObjectFactory.h"
#include "language/Language.h"
#include "log/ActivityLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeView>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {
namespace {

// The language text of each step title, by member. Steps 8, 20, 21 and 22 take the texts of
// their counterparts on the other tabs and panels, so that no title stays English.
constexpr std::array<Text, dlgSendUi::stepCount> stepTitleTexts = {
    Text::StepMailPreparation, Text::StepSourceFormat,     Text::StepExcelFile,
    Text::StepSheetSelection,  Text::StepFieldSelection,   Text::StepEmailField,
    Text::StepDataPreparation, Text::StepSelectRecipients, Text::StepSendMails,
    Text::StepImportOptional,  Text::StepSelectRecipients, Text::StepSendMails,
    Text::StepMailPreparation, Text::StepSelectRecipients, Text::StepSendMails,
    Text::StepDataPreparation, Text::StepEmailField,       Text::StepFieldSelection,
    Text::StepTableSelection,  Text::StepAccessFile,       Text::StepDataPreparation,
    Text::StepEmailField,      Text::StepFieldSelection,   Text::StepSeparator,
    Text::StepTextFile,        Text::StepLanguage,         Text::StepBccAddress,
    Text::StepBccPackSize,     Text::StepStartPage,        Text::StepSavingConfiguration,
    Text::StepInvalidLogging};
// The order in which the step titles are set.
constexpr int stepTitleOrder[] = {9,  10, 11, 12, 13, 14, 0,  1,  2,  3,  4,  5,  6,  7,  8, 19,
                                  18, 17, 16, 15, 24, 23, 22, 21, 20, 25, 26, 27, 28, 29, 30};
// Only the length is checked here. A number listed twice would still compile and leave another
// title without its text, so the list must stay a permutation of 0 to stepCount - 1.
static_assert(std::size(stepTitleOrder) == dlgSendUi::stepCount);

// Qt fonts take any text, so the language's font character set changes nothing on screen; it
// is kept on each control that follows the language, where it can be checked.
void setCharset(QWidget *control, qint16 charset)
{
    // Stored as an int in a dynamic property, so a check reads it back by the name "charset" and
    // toInt().
    control->setProperty("charset", int(charset));
}

// A template, because QLabel and QPushButton both have setText but share no base class that
// declares it.
template <typename Control>
void setCaption(Control *control, qint16 charset, const QString &caption)
{
    setCharset(control, charset);
    control->setText(caption);
}

// The language files of the language list's entries.
QStringList languageFileEntries(const QComboBox *list)
{
    // The files come from the item data, not from the visible text, which is the language's own
    // name. They keep the order of the list.
    QStringList files;
    for (int i = 0; i < list->count(); ++i)
        files.append(list->itemData(i).toString());
    return files;
}

}   // namespace

// Only builds and connects; settings, texts and contacts wait for Form_Load. The controls must
// exist before the connect calls, which dereference them.
dlgSend::dlgSend(DialogContext &context, QWidget *parent)
    : QDialog(parent), m_context(context), ui(std::make_unique<dlgSendUi>())
{
    ui->setupUi(this);
    setWindowTitle(u"Corvane Mass Mailer v%1.%2"_s.arg(MM_VERSION_MAJOR).arg(MM_VERSION_MINOR));
    // Changing a window flag hides a widget that is already visible, so this belongs here, before
    // the dialog is shown.
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    // activated comes from a pick by the user and not from setCurrentIndex. Filling or restoring
    // the list in code therefore starts no language change; OpenSettings calls the handler itself.
    // The handleEvent wrapper turns an exception into a message box.
    connect(ui->cmbLang, &QComboBox::activated, this, [this] { handleEvent([this] { cmbLang_Click(); }); });
    connect(ui->Command15, &QPushButton::clicked, this, [this] { handleEvent([this] { Command15_Click(); }); });
    connect(ui->Command16, &QPushButton::clicked, this, [this] { handleEvent([this] { Command16_Click(); }); });
    // Unlike activated above, currentChanged is also emitted when code selects another tab.
    // Selecting the tab that is already current emits nothing, which is why Form_Load calls the
    // handler once more itself.
    connect(ui->SSTab1, &QTabWidget::currentChanged, this, &dlgSend::SSTab1_Click);
    connect(ui->Label7, &ClickLabel::clicked, this, [this] { handleEvent([this] { Label7_Click(); }); });
    connect(ui->Label25, &ClickLabel::clicked, this, [this] { handleEvent([this] { Label25_Click(); }); });
    connectContacts();
    connectSources();
    connectSendButtons();
    connectPreSend();
}

// Defaulted here and not in the header: the unique_ptr needs the complete dlgSendUi to delete it,
// and the header only declares that class.
dlgSend::~dlgSend() = default;

// The order matters: the language list is filled before ReadSettings, which passes its files on,
// and the settings are read before the controls that show them are set.
void dlgSend::Form_Load()
{
    // Texts in the language already loaded. OpenSettings repeats this when the saved language is
    // in the list; when it is not, these texts stay.
    ApplyLanguageTexts();
    GetLanguageFiles();
    ReadSettings();
    ui->Text3->setText(setDefaultEmail.isEmpty() ? senderAddress() : setDefaultEmail);
    ui->Text2->setText(QString::number(setDefaultBCC));
    const UnsubscribeSettings unsubscribe = UnsubscribeSettings::read(m_context.settings);
    ui->txtUnsubscribeAddress->setText(unsubscribe.address);
    // Shown while the field is empty, since an empty unsubscribe address stands for the sender's.
    ui->txtUnsubscribeAddress->setPlaceholderText(senderAddress());
    ui->txtUnsubscribePage->setText(unsubscribe.page);
    // A negative start tab is already 0 here: ReadSettings takes only 0 to 3.
    ui->SSTab1->setCurrentIndex(setDefaultTab);
    // The start page list needs its entries before OpenSettings can select one; on an empty list
    // the selection would stay at -1.
    TabNames();
    OpenSettings();
    // Kept in a member because a click on Label7 opens the same address later.
    m_maker = MakerInfo::read(m_context.settings);
    ui->Label6->setText(noticeLine(m_maker.notice, QDate::currentDate().year()));
    ui->Label7->setText(m_maker.webAddress);
    // The contacts panel lives in the page in front, so nothing can cover it.
    SSTab1_Click();
    layout()->activate();   // laid out once while hidden, so the window appears complete

    // A later load of the same dialog refreshes texts and settings but keeps the send request and
    // does not read the contacts again.
    if (FormStarted)
        return;
    FormStarted = true;
    m_sendRequest.reset();   // the checked count and the rejected addresses start at 0 with the dialog
    {
        SplashForm splash(MM_VERSION_MAJOR, MM_VERSION_MINOR);
        // The pointer refers to a local object. The guard is declared after splash and so runs
        // before it is destroyed, also when an exception leaves the block; m_splash then never
        // points to a dead window.
        m_splash = &splash;
        const auto forgetSplash = qScopeGuard([this] { m_splash = nullptr; });
        splash.show();
        splash.raise();
        splash.PB1->setValue(0);
        // User input is held back, so no click can start a handler before the contacts are read.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);   // drawn before the long work
        StartUpTest();
    }   // the splash window closes here
    // Runs once the splash window is gone, and covers what the contact reading above has
    // collected.
    ReportInvalidAddresses();
}

// QDialog's accept and reject both end here, so a send request does not survive either of them.
// The request is dropped before the base class hides the dialog and ends exec().
void dlgSend::done(int result)
{
    m_sendRequest.reset();
    QDialog::done(result);
}

void dlgSend::ApplyLanguageTexts()
{
    const qint16 charset = language::CodePage();

    setCharset(ui->cmbStartPage, charset);
    setCharset(ui->cmbType, charset);
    setCharset(ui->SSTab1, charset);
    ui->SSTab1->setTabText(0, LangText(Text::TabBasic));
    ui->SSTab1->setTabText(1, LangText(Text::TabOutlookMerge));
    ui->SSTab1->setTabText(2, LangText(Text::TabExternalMerge));
    ui->SSTab1->setTabText(3, LangText(Text::TabConfiguration));

    for (QLabel *title : ui->lblTexts)
        setCharset(title, charset);
    // The number picks both the label and its text, so the order changes when a title is set, not
    // what it says.
    for (int member : stepTitleOrder)
        ui->lblTexts[member]->setText(LangText(stepTitleTexts[member]));

    setCaption(ui->Label25, charset, LangText(Text::Help));
    setCaption(ui->Label2, charset, LangText(Text::ImportHint));
    setCaption(ui->Label4, charset, LangText(Text::TickAddressesHint));
    setCaption(ui->Command1, charset, LangText(Text::Import) + u"..."_s);
    setCaption(ui->Command5, charset, LangText(Text::ClearAllTicks));
    // The count is part of the sentence, so the whole text is built again from the current count;
    // Label21 below does the same with CheckIt.
    setCaption(ui->Label5, charset, LangText(Text::AddressesChecked, QString::number(CheckCount())));
    if (!ui->Label17->text().isEmpty())   // empty until the first count
        ui->Label17->setText(m_contacts.checkCount().messagesText());
    setCaption(ui->Command4, charset, LangText(Text::CheckAll));
    setCaption(ui->Command8, charset, LangText(Text::UncheckAll));
    setCaption(ui->Option1, charset, LangText(Text::SendSeparately));
    setCaption(ui->Option2, charset, LangText(Text::SendByBcc));
    setCaption(ui->Label16, charset, LangText(Text::Total));
    setCaption(ui->Label14, charset, LangText(Text::YourAddress) + u':');
    setCaption(ui->Label15, charset, u'(' + LangText(Text::AppearsInTo) + u')');
    setCaption(ui->Command2, charset, LangText(Text::Send));
    setCaption(ui->Command3, charset, LangText(Text::CloseWithoutSending));
    setCaption(ui->Label19, charset, LangText(Text::PlaceholdersHint));
    setCaption(ui->Label18, charset, LangText(Text::TickAddressesHint));
    setCaption(ui->Command9, charset, LangText(Text::SendByMerging));
    setCaption(ui->Command10, charset, LangText(Text::CloseWithoutSending));
    setCaption(ui->Label20, charset, LangText(Text::PlaceholdersHint));
    setCaption(ui->btnBrowseExcel, charset, LangText(Text::Browse) + u"..."_s);
    setCaption(ui->cmdImport, charset, LangText(Text::Import));
    setCaption(ui->Label21, charset, LangText(Text::AddressesChecked, QString::number(CheckIt)));
    setCaption(ui->Command13, charset, LangText(Text::CheckAll));
    setCaption(ui->Command14, charset, LangText(Text::UncheckAll));
    setCaption(ui->Command11, charset, LangText(Text::SendByMerging));
    setCaption(ui->lblAttachField, charset, LangText(Text::AttachFromField));
    setCaption(ui->lblAttachPattern, charset, LangText(Text::AttachForEachRow));
    setCaption(ui->lblCcField, charset, LangText(Text::CcFromField));
    showExtraFields();
    setCaption(ui->Command12, charset, LangText(Text::CloseWithoutSending));
    setCaption(ui->btnImport2, charset, LangText(Text::Import));
    setCaption(ui->btnBrowseAccess, charset, LangText(Text::Browse) + u"..."_s);
    // The delimited-text panel's buttons follow the language like those of the other panels.
    setCaption(ui->btnBrowseCSV, charset, LangText(Text::Browse) + u"..."_s);
    setCaption(ui->btnCSVImport, charset, LangText(Text::Import));
    for (QPushButton *allFields : {ui->cmdAllFields, ui->cmdAllFields2, ui->btnCSVAllFields})
        setCaption(allFields, charset, LangText(Text::AllFields));
    for (QPushButton *preview : ui->cmdPreview) {
        setCaption(preview, charset, LangText(Text::PreviewCaption));
        preview->setToolTip(LangText(Text::PreviewTip));
    }
    for (QPushButton *sendTest : ui->cmdSendTest) {
        setCaption(sendTest, charset, LangText(Text::SendTestToMe));
        sendTest->setToolTip(LangText(Text::SendTestTip));
    }
    setCaption(ui->Label11, charset, LangText(Text::Loading));
    setCaption(ui->lblVersion, charset,
               LangText(Text::Version) + u" %1.%2"_s.arg(MM_VERSION_MAJOR).arg(MM_VERSION_MINOR));

    setCharset(ui->ListView1, charset);
    m_contactColumnTitles = {LangText(Text::ColumnEmail),   LangText(Text::ColumnName),
                             LangText(Text::ColumnSurname), LangText(Text::ColumnCompany),
                             LangText(Text::ColumnTitle),   LangText(Text::ColumnFullName)};
    // The same titles stay in the member for contactColumnTitles(), so both must be renewed
    // together on a language change.
    m_contacts.setHeaders(m_contactColumnTitles);

    setCaption(ui->Command15, charset, LangText(Text::SaveConfiguration));
    setCaption(ui->Command16, charset, LangText(Text::DiscardChanges));
    setCaption(ui->Label24, charset, u"* "_s + LangText(Text::LanguageRestartHint));
    setCaption(ui->Label22, charset, u"* "_s + LangText(Text::BccAddressHint));
    setCaption(ui->Label23, charset, u"* "_s + LangText(Text::BccPackSizeHint));
    ui->chkLogging->setText(u"* "_s + LangText(Text::LogInvalidAddresses));
    setCaption(ui->chkUnsubscribe, charset, LangText(Text::UnsubscribeOffer));
    setCaption(ui->lblUnsubscribeAddress, charset, LangText(Text::UnsubscribeAddress));
    setCaption(ui->lblUnsubscribePage, charset, LangText(Text::UnsubscribePage));
    showUnsubscribe();
    setCharset(ui->chkLogging, charset);
}

void dlgSend::GetLanguageFiles()
{
    ui->cmbLang->clear();
    // Each language by its own name; the entry (the file's name) is what the settings keep.
    for (const QString &entry : languageEntries(FileList(languageFileMask()))) {
        // An empty name falls back to the file's name, so the entry is still readable and can be
        // picked.
        const QString name = language::languageName(entry);
        ui->cmbLang->addItem(name.isEmpty() ? entry : name, entry);
    }
}

void dlgSend::ReadSettings()
{
    // The language files on offer are passed along, so GetLanguageFiles must have run before.
    read(m_context.settings, languageFileEntries(ui->cmbLang));
}

void dlgSend::WriteSettings()
{
    // Turns the returned failure into an exception, which handleEvent shows when the save button
    // was the caller. The working copy keeps its new values even then.
    if (const mm::Result<> written = write(m_context.settings); !written)
        throw mm::Error(written.error(), mm::ErrorKind::FileAccess);
}

void dlgSend::OpenSettings()
{
    // findData gives -1 for a language that is not in the list. The list then shows no selection,
    // and the change below is skipped because there would be no file name to load.
    const int language = ui->cmbLang->findData(setLanguage);
    ui->cmbLang->setCurrentIndex(language);
    if (language >= 0)
        cmbLang_Click();
    ui->txtBCCEmail->setText(setDefaultEmail);
    ui->txtPackSize->setText(QString::number(setDefaultBCC));
    // Has to follow cmbLang_Click, which refills this list through TabNames and puts the earlier
    // choice back.
    ui->cmbStartPage->setCurrentIndex(setDefaultTab);
    ui->chkLogging->setChecked(setLogging == u"Yes"_s);   // case-sensitive: "yes" leaves logging off
}

void dlgSend::TabNames()
{
    // The tab chosen stays chosen in the captions of another language.
    const int chosen = ui->cmbStartPage->currentIndex();
    ui->cmbStartPage->clear();
    // Entries are added in tab order, so an entry's position is the tab number that setDefaultTab
    // keeps.
    for (int tab = 0; tab < ui->SSTab1->count(); ++tab)
        ui->cmbStartPage->addItem(ui->SSTab1->tabText(tab));
    ui->cmbStartPage->setCurrentIndex(chosen);   // a list takes its first entry; -1 keeps none chosen
}

bool dlgSend::StartUpTest()
{
    StartProcedure();
    return true;
}

QString dlgSend::senderAddress() const
{
    // Only a valid address: an own address the send buttons would refuse is worse than none.
    QString placeholder = u"someone@example.com"_s;
    // An mm::Error from either call ends in the placeholder, so the dialog can load without a
    // sending account. Other exceptions go on to the caller.
    try {
        const auto application = host::createObject<host::Application>(m_context.factory, host::progIdApplication);
        QString address = application->SendingAccount().address;
        return contacts::IsValidEmail(address) ? address : placeholder;
    } catch (const mm::Error &) {   // no host application to ask
        return placeholder;
    }
}

// Gathers two kinds of findings, folders over the row limit and rejected addresses, into one
// message. Both are taken from m_contacts, so a later call reports what has come up since.
void dlgSend::ReportInvalidAddresses()
{
    QStringList report;
    QList<activitylog::ActivityLog::SkippedRecord> records;
    for (const contacts::ContactLists::OverLimit &folder : m_contacts.takeOverLimit()) {
        // Were the limit 1000 and the folder to hold 1200 items, left would be 200 and the log
        // entry would name items 1001 to 1200.
        const int left = folder.items - contacts::maxRows;
        report.append(LangText(Text::ContactFolderOverLimit,
                               QStringList{folder.folder, QLocale().toString(folder.items),
                                           QLocale().toString(contacts::maxRows), QLocale().toString(left)}));
        records.append({LangText(Text::LogOverLimit, QString::number(contacts::maxRows)),
                        LangText(Text::LogOverLimitItems,
                                 QStringList{QString::number(contacts::maxRows + 1), QString::number(folder.items)}),
                        folder.folder});
    }
    // One call logs the records of all the folders together.
    if (!records.isEmpty())
        m_context.log.LogSkippedRecords(records);
    // Put in front, so the rejected addresses come before the folders in the box.
    if (const std::optional<QString> invalid = m_contacts.takeInvalidReport(m_context.log.path()))
        report.prepend(*invalid);
    if (!report.isEmpty())
        m_context.prompts.message(Icon::Exclamation, QString(), report.join(u"\r\n\r\n"_s));
}

// The index must name an existing label; the same holds for the two accessors below.
QLabel *dlgSend::lblNos(int index) const
{
    return ui->lblNos.at(index);
}

QLabel *dlgSend::lblTexts(int index) const
{
    return ui->lblTexts.at(index);
}

QLabel *dlgSend::Image1(int index) const
{
    return ui->Image1.at(index);
}

void dlgSend::cmbLang_Click()
{
    // The entry's data is the file's name, which is what the loader and setLanguage work with.
    const QString picked = ui->cmbLang->currentData().toString();
    try {
        language::LoadCompleteLanguageFile(picked);
    } catch (const mm::Error &error) {
        // The language in force stays, with its entry selected and its texts shown.
        ui->cmbLang->setCurrentIndex(ui->cmbLang->findData(setLanguage));
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle),
                                  error.description() + u"\r\n"_s
                                      + LangText(Text::LanguageStays, QStringList{setLanguage}));
        return;
    }
    // Set only after the load succeeded, because the failure branch uses the old value to select
    // the former entry again. This changes the working copy; the store follows with WriteSettings.
    setLanguage = picked;
    followLanguageInQt();
    // The tab captions must be translated first, since TabNames copies them into the start page
    // list.
    ApplyLanguageTexts();
    TabNames();
    rebuildSourceTypes();
}

void dlgSend::rebuildSourceTypes()
{
    // Read before clear() loses the selection, and counted from 1. The third entry (index 2) gives
    // 3 and is selected again as 3 - 1 = 2; no selection (-1) gives 1 and so ends at the first
    // entry.
    const int position = ui->cmbType->currentIndex() >= 0 ? ui->cmbType->currentIndex() + 1 : 1;
    ui->cmbType->clear();
    ui->cmbType->addItem(sourceTypePicture(1), u"Microsoft Excel"_s);
    ui->cmbType->addItem(sourceTypePicture(2), u"Microsoft Access"_s);
    ui->cmbType->addItem(sourceTypePicture(3), LangText(Text::DelimitedTextFile));
    ui->cmbType->setCurrentIndex(position - 1);
}

void dlgSend::Command15_Click()
{
    // Checked before anything is assigned, so a pack size that cannot be read leaves the working
    // copy and the store untouched.
    const std::optional<qint16> packSize = parseInt16(ui->txtPackSize->text());
    if (!packSize) {
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle),
                                  LangText(Text::PackSizeNotSaved, QStringList{ui->txtPackSize->text()}));
        return;
    }
    setLanguage = ui->cmbLang->currentData().toString();
    setDefaultEmail = ui->txtBCCEmail->text();
    setDefaultBCC = *packSize;
    setDefaultTab = qint16(qMax(0, ui->cmbStartPage->currentIndex()));   // none selected: 0
    setLogging = ui->chkLogging->isChecked() ? u"Yes"_s : u"No"_s;
    WriteSettings();
}

void dlgSend::Command16_Click()
{
    // Fills the controls from the working copy again; the store is not read.
    OpenSettings();
}

void dlgSend::SSTab1_Click()
{
    const int tab = ui->SSTab1->currentIndex();
    showUnsubscribe();
    // Only tabs 0 and 1 have a slot for the contacts panel, so this check also keeps the index
    // into contactsSlot valid.
    if (tab != 0 && tab != 1) {
        ui->picContainer->hide();
        return;
    }
    QVBoxLayout *slot = ui->contactsSlot[tab];
    // indexOf gives -1 when the panel is not in this slot. Going from tab 1 to 3 and back finds it
    // still in place, so it only needs showing; going from 1 to 0 moves it.
    if (slot->indexOf(ui->picContainer) < 0) {
        // The panel must leave its old layout before it joins the new one. removeWidget does
        // nothing on a layout that does not hold it.
        for (QVBoxLayout *each : ui->contactsSlot)
            each->removeWidget(ui->picContainer);
        slot->addWidget(ui->picContainer);
    }
    // Needed even when the panel has not moved, because a visit to tab 2 or 3 hides it.
    ui->picContainer->show();
}

void dlgSend::Label7_Click()
{
    // When the address cannot be opened, the message includes it, so the user can still copy it by
    // hand.
    if (!m_context.openUrl(QUrl(m_maker.webAddress))) {
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle),
                                  LangText(Text::WebPageNotOpened, QStringList{m_maker.webAddress}));
    }
}

void dlgSend::Label25_Click()
{
    // Built anew for each click, so it uses the viewer settings as they are now. The callback lets
    // the viewer show a file in the built-in window.
    const HelpViewer viewer(HelpViewer::read(m_context.settings), m_context.startProcess,
                            [this](const QString &file) { return showHelp(file); });
    // Tries the help file for the language in force. Success ends the handler; a failure is
    // reported and then leads to the chooser, as does an empty file name, though without a
    // message.
    if (const QString file = helpFile(setLanguage); !file.isEmpty()) {
        const mm::Result<> opened = viewer.open(file);
        if (opened)
            return;
        m_context.prompts.message(Icon::Exclamation, LangText(Text::Help), opened.error());
    }
    frmChm chooser(viewer, m_context.prompts, this);
    chooser.exec();
}

mm::Result<> dlgSend::showHelp(const QString &helpFile)
{
    // Opened before the window is touched, so a file that fails leaves the help already on show as
    // it is. The error goes back to the caller to report.
    mm::Result<std::unique_ptr<ChmFile>> help = ChmFile::open(helpFile);
    if (!help)
        return mm::ResultError{help.error()};
    // Created at the first use and kept. The dialog is its parent and deletes it, so the plain
    // pointer needs no delete.
    if (!m_help)
        m_help = new HelpWindow(m_context.openUrl, this);
    // The opened file moves into the window, and help must not be used after this.
    m_help->setHelp(std::move(help).value());
    m_help->show();
    // The window may already be open behind others, where show() alone would change nothing.
    m_help->raise();
    m_help->activateWindow();
    return {};
}

}   // namespace dialog
