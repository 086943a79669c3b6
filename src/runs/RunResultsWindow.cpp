#include "RunResultsWindow.h"

#include "host/SettingsStore.h"
#include "language/Language.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace runs {
namespace {

// Where the column widths are kept: the add-in's settings, which the host reads too.
const QString settingsApp = u"Corvane Mass Mailer"_s;
const QString settingsSection = u"Results"_s;
const QString widthsKey = u"ColumnWidths"_s;

// The widest a column grows to fit its texts; a longer text shows whole in its tool tip. The last
// column takes the rest of the window.
constexpr int fittedMaximum = 380;
// Rows read to fit the columns: those the window first shows, never the whole run.
constexpr int fittedRows = 64;

}   // namespace

RunResultsWindow::RunResultsWindow(host::RunStore &store, const QString &runId, SendAgain sendAgain,
                                   host::SettingsStore *settings, QWidget *parent)
    : QDialog(parent),
      m_sendAgain(std::move(sendAgain)),
      m_settings(settings),
      m_model(store, runId),
      m_counts(new QLabel(this)),
      m_onlyFailed(new QCheckBox(LangText(Text::ResultsOnlyFailed), this)),
      m_table(new QTableView(this)),
      m_sendAgainButton(new QPushButton(LangText(Text::ResultsSendAgain), this))
{
    setObjectName(u"RunResults"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 440);
    m_counts->setObjectName(u"Counts"_s);
    m_onlyFailed->setObjectName(u"OnlyFailed"_s);
    m_sendAgainButton->setObjectName(u"SendAgain"_s);
    m_sendAgainButton->setVisible(bool(m_sendAgain));
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setResizeContentsPrecision(fittedRows);
    m_table->verticalHeader()->hide();
    auto *save = new QPushButton(LangText(Text::ResultsSaveCsv) + u"..."_s, this);
    auto *close = new QPushButton(LangText(Text::Close), this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_sendAgainButton);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_counts);
    layout->addWidget(m_onlyFailed);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_onlyFailed, &QCheckBox::toggled, &m_model, &RunResultsModel::setOnlyFailed);
    connect(save, &QPushButton::clicked, this, &RunResultsWindow::saveAsked);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_sendAgainButton, &QPushButton::clicked, this, [this] {
        const QList<int> rows = m_model.failedRows();   // never the delivered or waiting ones
        if (rows.isEmpty()) {
            QMessageBox::information(this, windowTitle(), LangText(Text::ResultsNothingToSendAgain));
            return;
        }
        m_sendAgain(m_model.run(), rows);
    });
    refresh();
    sizeColumns();
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column < m_model.columnCount() - 1)   // the last one follows the window
            m_widthsChanged = true;
    });
}

void RunResultsWindow::sizeColumns()
{
    const int fitted = m_model.columnCount() - 1;
    const QStringList kept = m_settings
        ? m_settings->GetSetting(settingsApp, settingsSection, widthsKey, {}).split(u',')
        : QStringList();
    if (kept.size() == fitted) {
        for (int column = 0; column < fitted; ++column)
            m_table->setColumnWidth(column, qBound(24, kept.at(column).toInt(), 2000));
        return;
    }
    for (int column = 0; column < fitted; ++column) {
        m_table->resizeColumnToContents(column);
        m_table->setColumnWidth(column, std::min(m_table->columnWidth(column), fittedMaximum));
    }
}

void RunResultsWindow::hideEvent(QHideEvent *event)
{
    if (m_settings && m_widthsChanged) {
        QStringList widths;
        for (int column = 0; column < m_model.columnCount() - 1; ++column)
            widths.append(QString::number(m_table->columnWidth(column)));
        // Widths are a convenience: one that cannot be written leaves the fitted widths next time.
        static_cast<void>(m_settings->SaveSetting(settingsApp, settingsSection, widthsKey, widths.join(u',')));
        m_widthsChanged = false;
    }
    QDialog::hideEvent(event);
}

void RunResultsWindow::refresh()
{
    if (!m_model.known()) {
        m_counts->setText(LangText(Text::RunCannotRead, QStringList{runId(), QString()}));
        return;
    }
    m_model.refresh();
    setWindowTitle(LangText(Text::ResultsTitle, QStringList{m_model.run().subject}));
    m_counts->setText(countsText(m_model.run().counts));
}

// The file is for other programs and scripts: whatever the language, the model writes its
// column names and row states in English.
bool RunResultsWindow::saveCsv(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && m_model.writeCsv(file) && file.commit())
        return true;
    *error = file.errorString();
    return false;
}

void RunResultsWindow::saveAsked()
{
    const QString path = QFileDialog::getSaveFileName(this, LangText(Text::ResultsSaveCsv), u"results.csv"_s,
                                                      LangText(Text::CsvFiles) + u" (*.csv);;"_s
                                                          + LangText(Text::AllFiles) + u" (*)"_s);
    if (path.isEmpty())
        return;
    QString error;
    if (!saveCsv(path, &error))
        QMessageBox::warning(this, windowTitle(), LangText(Text::ResultsSaveFailed, QStringList{path, error}));
}

}   // namespace runs
