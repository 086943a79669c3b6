#include "dlgSend.h"

#include "ClickLabel.h"
#include "FileFilter.h"
#include "Pictures.h"
#include "dlgSendUi.h"
#include "language/Language.h"
#include "log/ActivityLog.h"
#include "sources/SkippedReport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {
namespace {

// Shows the file and the tables of a workbook or database panel; no sheet or table is chosen
// afterwards.
void showTables(const sources::TablePanel &panel, QLineEdit *file, QComboBox *tables)
{
    file->setText(panel.path());
    tables->clear();
    tables->addItems(panel.tables());
    tables->setCurrentIndex(-1);
}

// The file chosen in the open-file dialog for a pipe-form filter; empty when cancelled.
QString chooseFile(Prompts &prompts, const QString &pipeFilter)
{
    return prompts.openFile(QString(), qtFileFilter(pipeFilter));
}

void warn(Prompts &prompts, const QString &text)
{
    prompts.message(Icon::Exclamation, LangText(Text::WarningTitle), text);
}

// The common import steps with a panel's choices: the message when no e-mail field is chosen;
// otherwise the e-mail field leaves the selection of the field list, and a source that could
// not be read is reported. The list itself changes only when the source was read completely;
// then every record it left out goes to the activity log and one box says how many and why.
// source: the file (and sheet or table) as the log names it.
template <typename Panel>
void importFrom(const Panel &panel, const QString &source, QListWidget *list, const QComboBox *email,
                sources::MergeResultModel &result, const DialogContext &context)
{
    Prompts &prompts = context.prompts;
    sources::ImportChoice choice;
    choice.emailField = email->currentIndex();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            choice.selectedFields.append(row);
    }
    const sources::ImportOutcome outcome = panel.import(choice, result);
    if (outcome.status == sources::ImportStatus::NoEmailField) {
        warn(prompts, LangText(Text::SelectEmailFieldFirst));
        return;
    }
    list->item(choice.emailField)->setSelected(false);
    if (outcome.status == sources::ImportStatus::Failed) {
        warn(prompts, outcome.error);
        return;
    }
    const sources::SkippedReport report = sources::skippedReport(outcome, source, context.log.path());
    if (report.message.isEmpty())
        return;
    context.log.LogSkippedRecords(report.records);
    warn(prompts, report.message);
}

// The file and the sheet or table of a workbook or database panel, as the activity log names them.
QString tableSource(const sources::TablePanel &panel)
{
    return QDir::toNativeSeparators(panel.path()) + u" ["_s + panel.table() + u']';
}

}   // namespace

void dlgSend::showFields(QListWidget *list, QComboBox *email, const QList<sources::Field> &fields)
{
    // A panel without fields (another workbook, before its sheet is chosen) keeps the choice
    // made before for the fields to come.
    sources::FieldNames &chosen = m_chosenFields[list];
    if (list->count() > 0) {
        chosen = {email->currentIndex() >= 0 ? email->currentText() : QString(), {}};
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->isSelected())
                chosen.merge.append(list->item(row)->text());
        }
    }
    const QStringList names = sources::fieldNames(fields);
    const sources::ImportChoice choice = sources::carryOver(chosen, names);
    list->clear();
    list->addItems(names);
    for (int row : choice.selectedFields)
        list->item(row)->setSelected(true);
    email->clear();
    email->addItems(names);
    email->setCurrentIndex(choice.emailField);
}

void dlgSend::showTablePanel(const sources::TablePanel &panel, QLineEdit *file, QComboBox *tables, QListWidget *list,
                             QComboBox *email)
{
    showTables(panel, file, tables);
    showFields(list, email, panel.fields());
}

void dlgSend::connectSources()
{
    // Rows keep the order of the source, the order in which Send By Merging copies them.
    ui->lvwResult->setSortingEnabled(false);
    m_result.setPicture(contactCardPicture());
    ui->lvwResult->setModel(&m_result);
    connect(&m_result, &sources::MergeResultModel::CheckItChanged, this,
            [this](qint16 count) { handleEvent([this, count] { showCheckIt(count); }); });
    connect(&m_result, &QAbstractItemModel::modelReset, this, [this] {
        const QString path = m_sourceType == 0 ? m_excel.path() : m_sourceType == 1 ? m_access.path() : m_csv.path();
        m_resultFolder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
        showExtraFields();
    });
    connect(ui->Command13, &QPushButton::clicked, this, [this] { m_result.checkAll(); });
    connect(ui->Command14, &QPushButton::clicked, this, [this] { m_result.uncheckAll(); });

    const auto onEvent = [this](auto *control, auto signal, void (dlgSend::*handler)()) {
        connect(control, signal, this, [this, handler] { handleEvent([this, handler] { (this->*handler)(); }); });
    };
    onEvent(ui->cmbType, &QComboBox::activated, &dlgSend::cmbType_Click);
    onEvent(ui->btnBrowseExcel, &QPushButton::clicked, &dlgSend::btnBrowseExcel_Click);
    onEvent(ui->ddSheets, &QComboBox::activated, &dlgSend::ddSheets_Click);
    onEvent(ui->cmdImport, &QPushButton::clicked, &dlgSend::cmdImport_Click);
    onEvent(ui->btnBrowseAccess, &QPushButton::clicked, &dlgSend::btnBrowseAccess_Click);
    onEvent(ui->ddTables, &QComboBox::activated, &dlgSend::ddTables_Click);
    onEvent(ui->btnImport2, &QPushButton::clicked, &dlgSend::btnImport2_Click);
    onEvent(ui->btnBrowseCSV, &QPushButton::clicked, &dlgSend::btnBrowseCSV_Click);
    onEvent(ui->txtSeperator, &QLineEdit::textChanged, &dlgSend::txtSeperator_Change);
    onEvent(ui->btnCSVImport, &QPushButton::clicked, &dlgSend::btnCSVImport_Click);
    connect(ui->llbTab, &ClickLabel::clicked, this, [this] { ui->txtSeperator->setText(u"{TAB}"_s); });
    connect(ui->Label13, &ClickLabel::clicked, this, [this] { ui->txtSeperator->setText(u"{CR}"_s); });
    const auto allFields = [this](QPushButton *button, QListWidget *list, QComboBox *email) {
        connect(button, &QPushButton::clicked, this, [list, email] {
            for (int row = 0; row < list->count(); ++row)
                list->item(row)->setSelected(row != email->currentIndex());   // the address is To already
        });
    };
    allFields(ui->cmdAllFields, ui->lstColumns, ui->ddEmails);
    allFields(ui->cmdAllFields2, ui->lstColumns2, ui->ddEmails2);
    allFields(ui->btnCSVAllFields, ui->lstCSVFields, ui->ddCSVEmail);
    m_csv.setSeparatorText(ui->txtSeperator->text());
}

void dlgSend::cmbType_Click()
{
    const int position = ui->cmbType->currentIndex();
    if (position < 0)
        return;
    ui->picExcel->setVisible(position == 0);
    ui->picAccess->setVisible(position == 1);
    ui->picCSV->setVisible(position == 2);
    if (position != m_sourceType) {   // the rows of another format's import are not this one's
        m_result.replace({}, {});
        showCheckIt(0);
    }
    m_sourceType = position;
}

void dlgSend::showExtraFields()
{
    const QStringList fields = m_result.headers().mid(1);   // the address column is To already
    for (QComboBox *list : {ui->ddAttachField, ui->ddCcField}) {
        const QString chosen = list->currentIndex() > 0 ? list->currentText() : QString();
        list->clear();
        list->addItem(LangText(Text::NoField));
        list->addItems(fields);
        list->setCurrentIndex(std::max(0, int(fields.indexOf(chosen)) + 1));
    }
}

sending::RowExtras dlgSend::resultExtras() const
{
    const auto chosen = [](const QComboBox *list) {
        return list->currentIndex() > 0 ? list->currentText() : QString();
    };
    return {chosen(ui->ddAttachField), ui->txtAttachPattern->text().trimmed(), chosen(ui->ddCcField), m_resultFolder};
}

void dlgSend::showCheckIt(qint16 count)
{
    CheckIt = count;
    ui->Label21->setText(sources::checkedCountText(count));
}

void dlgSend::btnBrowseExcel_Click()
{
    const QString path = chooseFile(m_context.prompts,
                                    LangText(Text::ExcelFiles)
                                        + u" (*.xls;*.xlsx;*.xlsm;*.ods)|*.xls;*.xlsx;*.xlsm;*.ods|"_s
                                        + LangText(Text::AllFiles) + u" (*.*)|*.*"_s);
    if (path.isEmpty())
        return;
    const mm::Result<void> browsed = m_excel.browse(path);
    showTablePanel(m_excel, ui->txtExcel, ui->ddSheets, ui->lstColumns, ui->ddEmails);
    if (!browsed)
        warn(m_context.prompts, LangText(Text::ExcelOpenFailed) + u"\r\n"_s + browsed.error());
}

void dlgSend::ddSheets_Click()
{
    const mm::Result<void> chosen = m_excel.chooseTable(ui->ddSheets->currentText());
    showFields(ui->lstColumns, ui->ddEmails, m_excel.fields());
    if (!chosen)
        warn(m_context.prompts, chosen.error());
}

void dlgSend::cmdImport_Click()
{
    importFrom(m_excel, tableSource(m_excel), ui->lstColumns, ui->ddEmails, m_result, m_context);
}

// A file that is no database ends Browse without a message, as with the Access driver; the
// table list then stays empty.
void dlgSend::btnBrowseAccess_Click()
{
    const QString path = chooseFile(m_context.prompts,
                                    LangText(Text::AccessDatabases) + u" (*.mdb;*.accdb)|*.mdb;*.accdb|"_s
                                        + LangText(Text::AllFiles) + u" (*.*)|*.*"_s);
    if (path.isEmpty())
        return;
    ConnStr = sources::makeConnStr(path);
    static_cast<void>(m_access.browse(path));
    showTablePanel(m_access, ui->txtAccess, ui->ddTables, ui->lstColumns2, ui->ddEmails2);
}

void dlgSend::ddTables_Click()
{
    const mm::Result<void> chosen = m_access.chooseTable(ui->ddTables->currentText());
    showFields(ui->lstColumns2, ui->ddEmails2, m_access.fields());
    if (!chosen)
        warn(m_context.prompts, chosen.error());
}

void dlgSend::btnImport2_Click()
{
    importFrom(m_access, tableSource(m_access), ui->lstColumns2, ui->ddEmails2, m_result, m_context);
}

// A file that cannot be read, or an empty one, leaves the panel as it was.
void dlgSend::btnBrowseCSV_Click()
{
    const QString path = chooseFile(m_context.prompts,
                                    LangText(Text::CsvFiles) + u" (*.csv)|*.csv|"_s + LangText(Text::TextFiles)
                                        + u" (*.txt)|*.txt|"_s + LangText(Text::AllFiles) + u" (*.*)|*.*"_s);
    if (path.isEmpty())
        return;
    if (const mm::Result<void> browsed = m_csv.browse(path); !browsed) {
        warn(m_context.prompts, browsed.error());
        return;
    }
    ui->txtCSVFile->setText(m_csv.path());
    showFields(ui->lstCSVFields, ui->ddCSVEmail, m_csv.fields());
}

void dlgSend::txtSeperator_Change()
{
    if (m_csv.setSeparatorText(ui->txtSeperator->text()))
        showFields(ui->lstCSVFields, ui->ddCSVEmail, m_csv.fields());
}

void dlgSend::btnCSVImport_Click()
{
    importFrom(m_csv, QDir::toNativeSeparators(m_csv.path()), ui->lstCSVFields, ui->ddCSVEmail, m_result, m_context);
}

}   // namespace dialog
