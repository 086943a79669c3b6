#include "RunResultsWindow.h"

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

namespace runs {

RunResultsWindow::RunResultsWindow(const QString &runFolder, SendAgain sendAgain, QWidget *parent)
    : QDialog(parent),
      m_folder(runFolder),
      m_sendAgain(std::move(sendAgain)),
      m_counts(new QLabel(this)),
      m_onlyFailed(new QCheckBox(u"Only the rows that did not get their copy"_s, this)),
      m_table(new QTableView(this)),
      m_sendAgainButton(new QPushButton(u"Send again to these"_s, this))
{
    setObjectName(u"RunResults"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 440);
    m_onlyFailed->setObjectName(u"OnlyFailed"_s);
    m_sendAgainButton->setObjectName(u"SendAgain"_s);
    m_sendAgainButton->setVisible(bool(m_sendAgain));
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    auto *save = new QPushButton(u"Save as CSV..."_s, this);
    auto *close = new QPushButton(u"Close"_s, this);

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
        QList<int> rows;
        for (int number : m_model.shownRows()) {
            if (failed(m_model.run().rows.at(number - 1).state))
                rows.append(number);   // never the delivered or waiting ones
        }
        if (rows.isEmpty()) {
            QMessageBox::information(this, windowTitle(), u"Every row of this run got its copy."_s);
            return;
        }
        m_sendAgain(m_model.run(), rows);
    });
    refresh();
}

void RunResultsWindow::refresh()
{
    auto run = Run::read(m_folder);
    if (!run) {
        m_counts->setText(run.error());
        return;
    }
    setWindowTitle(u"Results: %1"_s.arg(run.value().subject));
    m_counts->setText(countsText(run.value().counts()));
    m_model.setRun(std::move(run).value());
}

bool RunResultsWindow::saveCsv(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(m_model.toCsv()) >= 0 && file.commit())
        return true;
    *error = file.errorString();
    return false;
}

void RunResultsWindow::saveAsked()
{
    const QString path = QFileDialog::getSaveFileName(this, u"Save as CSV"_s, u"results.csv"_s,
                                                      u"CSV files (*.csv);;All files (*)"_s);
    if (path.isEmpty())
        return;
    QString error;
    if (!saveCsv(path, &error))
        QMessageBox::warning(this, windowTitle(), u"The results cannot be saved as %1: %2"_s.arg(path, error));
}

} // namespace runs
