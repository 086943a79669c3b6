#pragma once

#include <array>

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeView;
class QVBoxLayout;
class QWidget;

namespace sending {
class SendListModel;
}

namespace dialog {

class ClickLabel;
class FittedListView;

// The controls of the sending dialog, each with its design name as member name and objectName
// (the step arrays as "lblTexts_7"), with their design-time captions. setupUi creates and lays
// them out; the dialog owns them all through Qt parents.
class dlgSendUi
{
public:
    static constexpr int stepCount = 31;   // members 0 to 30 of lblNos, lblTexts and Image1

    void setupUi(QDialog *dlgSend);

    // On the window
    QFrame *Picture5;      // strip of the help link
    ClickLabel *Label25;   // help link
    QFrame *Picture3;      // loading panel, hidden until the contact folders are read
    QLabel *Picture4;
    QLabel *lblVersion;
    QLabel *Label12;
    QLabel *Label11;
    QTabWidget *SSTab1;
    QTreeView *ListView2;   // the send list: filled by the send buttons just before the dialog hides, never shown
    sending::SendListModel *ListView2Model;   // its rows and columns, the design-time columns at first
    ClickLabel *Label7;                       // web link
    QLabel *Label6;                           // maker's notice

    // The way out the copies offer, below the three sending tabs (hidden on the configuration tab)
    QFrame *picUnsubscribe;
    QCheckBox *chkUnsubscribe;   // on by default; off and disabled while BCC packs are chosen
    QLabel *lblUnsubscribeAddress;
    QLineEdit *txtUnsubscribeAddress;   // empty: the sender's address (shown greyed in it)
    QLabel *lblUnsubscribePage;
    QLineEdit *txtUnsubscribePage;   // empty: no unsubscribe page

    // Contacts panel, shown on tabs 0 and 1 inside their pages (see contactsSlot)
    QFrame *picContainer;
    QTreeView *TreeView1;
    FittedListView *ListView1;   // the contact list in front; one model per list
    QLabel *Label5;
    QPushButton *Command4;
    QPushButton *Command8;

    // Numbered steps of all tabs
    std::array<QLabel *, stepCount> lblNos;
    std::array<QLabel *, stepCount> lblTexts;
    std::array<QLabel *, stepCount> Image1;

    // Tab 0 "Basic"
    QFrame *Picture1;
    QLabel *Label2;
    QPushButton *Command1;
    QPushButton *Command5;
    QLabel *Label4;
    QRadioButton *Option1;
    QRadioButton *Option2;
    QLineEdit *Text2;
    QLabel *Label14;
    QLineEdit *Text3;
    QLabel *Label15;
    QFrame *Shape1;
    QLabel *Label16;
    QLabel *Label17;
    QPushButton *Command2;
    QPushButton *Command3;

    // Tab 1 "Outlook Mail Merge"
    QLabel *Label19;
    QLabel *Label18;
    QPushButton *Command9;
    QPushButton *Command10;

    // Tab 2 "External Source Mail Merge"
    QLabel *Label20;
    QComboBox *cmbType;
    QFrame *picExcel;
    QLineEdit *txtExcel;
    QPushButton *btnBrowseExcel;
    QComboBox *ddSheets;
    QListWidget *lstColumns;
    QPushButton *cmdAllFields;   // selects every field of lstColumns but the e-mail field
    QComboBox *ddEmails;
    QPushButton *cmdImport;
    QFrame *picAccess;
    QLineEdit *txtAccess;
    QPushButton *btnBrowseAccess;
    QComboBox *ddTables;
    QListWidget *lstColumns2;
    QPushButton *cmdAllFields2;
    QComboBox *ddEmails2;
    QPushButton *btnImport2;
    QFrame *picCSV;
    QLineEdit *txtCSVFile;
    QPushButton *btnBrowseCSV;
    QLineEdit *txtSeperator;
    ClickLabel *llbTab;
    ClickLabel *Label13;
    QListWidget *lstCSVFields;
    QPushButton *btnCSVAllFields;
    QComboBox *ddCSVEmail;
    QPushButton *btnCSVImport;
    QTreeView *lvwResult;
    QLabel *Label21;
    QPushButton *Command13;
    QPushButton *Command14;
    // What each row adds to its copy: files from a field or a name pattern, Cc from a field.
    QLabel *lblAttachField;
    QComboBox *ddAttachField;   // entry 0: none
    QLabel *lblAttachPattern;
    QLineEdit *txtAttachPattern;   // e.g. invoices/#CustomerId#.pdf
    QLabel *lblCcField;
    QComboBox *ddCcField;   // entry 0: none
    QPushButton *Command11;
    QPushButton *Command12;

    // Tab 3 "Configuration"
    QComboBox *cmbLang;
    QLabel *Label24;
    QLineEdit *txtBCCEmail;
    QLabel *Label22;
    QLineEdit *txtPackSize;
    QLabel *Label23;
    QComboBox *cmbStartPage;
    QCheckBox *chkLogging;
    QPushButton *Command15;
    QPushButton *Command16;

    // "Preview" and "Send a test to me" in the send step of tabs 0, 1 and 2 (index = tab).
    std::array<QPushButton *, 3> cmdPreview;
    std::array<QPushButton *, 3> cmdSendTest;

    // Where picContainer goes on tab 0 and on tab 1.
    std::array<QVBoxLayout *, 2> contactsSlot;

private:
    QVBoxLayout *step(QVBoxLayout *column, int member) const;
    QWidget *stepsBesideContacts(QWidget *steps, int slot);
    // The send step of a tab: the preview buttons above the send and close buttons.
    void sendStep(QVBoxLayout *steps, int member, int tab, QPushButton *send, QPushButton *close);
    QWidget *basicTab();
    QWidget *outlookMergeTab();
    QWidget *externalSourceTab();
    QWidget *configurationTab();
    void createContactsPanel();
    void createSourcePanels();
};

}   // namespace dialog
