/*
 * Lets the user pick one of the help files found on disk and opens it in the viewer. The
 * constructor fills the list and builds the layout; btnOK_Click() joins the chosen name to the
 * language folder and hands the path to the viewer. The dialog closes after the attempt, whether
 * or not the file could be opened.
 */
#include "frmChm.h"

#include "LanguageList.h"
#include "Pictures.h"
#include "Prompts.h"
#include "host/Error.h"
#include "language/Language.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {

frmChm::frmChm(HelpViewer viewer, Prompts &prompts, QWidget *parent)
    : QDialog(parent),
      m_viewer(std::move(viewer)),
      m_prompts(prompts),
      Image1(new QLabel(this)),
      lblName(new QLabel(this)),
      flList(new QListWidget(this)),
      btnOK(new QPushButton(this)),
      cmdCancel(new QPushButton(this))
{
    setObjectName(u"frmChm"_s);
    Image1->setObjectName(u"Image1"_s);
    lblName->setObjectName(u"lblName"_s);
    flList->setObjectName(u"flList"_s);
    btnOK->setObjectName(u"btnOK"_s);
    cmdCancel->setObjectName(u"cmdCancel"_s);
    Image1->setPixmap(helpPicture());

    QStringList names = FileList(helpFileMask());
    // Empty names would show as blank rows that can be chosen but lead to no file.
    names.removeAll(QString());
    names.sort(Qt::CaseInsensitive);
    flList->addItems(names);
    // The first file is preselected, so Enter opens it at once. With no files OK stays disabled.
    if (flList->count() > 0)
        flList->setCurrentRow(0);
    btnOK->setEnabled(flList->count() > 0);

    lblName->setText(LangText(Text::SelectHelpFile));
    setWindowTitle(LangText(Text::Help));
    btnOK->setText(LangText(Text::Ok));
    cmdCancel->setText(LangText(Text::Cancel));

    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(cmdCancel);
    auto *right = new QVBoxLayout;
    right->addWidget(lblName);
    right->addWidget(flList, 1);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(14);
    layout->addWidget(Image1, 0, Qt::AlignTop);
    layout->addLayout(right, 1);
    resize(400, 260);

    connect(btnOK, &QPushButton::clicked, this, &frmChm::btnOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Opens the chosen help file, then closes; a viewer that cannot be started is said first.
void frmChm::btnOK_Click()
{
    const QListWidgetItem *chosen = flList->currentItem();
    if (!chosen)
        return;
    try {
        // The row text is used as the file name, so the list must show names unaltered.
        const mm::Result<> opened = m_viewer.open(QDir(language::languageFolder()).filePath(chosen->text()));
        if (!opened)
            m_prompts.message(Icon::Exclamation, LangText(Text::Help), opened.error());
    } catch (const mm::Error &error) {
        // Failure can arrive as a result or as an exception; both are shown, and accept() follows
        // either way.
        m_prompts.message(Icon::Exclamation, QString(), error.description());
    }
    accept();
}

}   // namespace dialog
