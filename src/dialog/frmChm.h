#pragma once

#include "HelpViewer.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace dialog {

struct Prompts;

// The help file chooser, shown when the help of the current language is missing: lists the
// help files of the language folder and opens the chosen one in the help viewer.
class frmChm final : public QDialog
{
    Q_OBJECT

public:
    // Throws mm::Error when the loaded language lacks one of the chooser's texts.
    frmChm(HelpViewer viewer, Prompts &prompts, QWidget *parent = nullptr);

private:
    void btnOK_Click();

    HelpViewer m_viewer;
    Prompts &m_prompts;
    QLabel *Image1;
    QLabel *lblName;
    QListWidget *flList;
    QPushButton *btnOK;
    QPushButton *cmdCancel;
};

}   // namespace dialog
