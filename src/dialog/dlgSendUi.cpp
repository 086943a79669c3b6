#include "dlgSendUi.h"

#include "sending/SendListModel.h"

#include "ClickLabel.h"
#include "FittedListView.h"
#include "Pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace dialog {
namespace {

// The step number shown by member i of lblNos: one digit per member, 0 to 30.
constexpr char16_t stepNumbers[] = u"123456789"
                                   u"123"
                                   u"123"
                                   u"76543"
                                   u"76543"
                                   u"123465";
// The 31 digits plus the terminating zero make 32 elements, so adding a step without its digit
// stops the build. The check covers the length only: a digit in the wrong place still compiles.
static_assert(std::size(stepNumbers) == dlgSendUi::stepCount + 1);

// The design-time step titles, by member.
constexpr const char16_t *stepTitles[dlgSendUi::stepCount] = {
    u"Mail Preparation",   u"Source Format",    u"Source Excel File", u"Sheet Selection",   u"Field Selection",
    u"E-Mail Field",       u"Data Preparation", u"Select Recipients", u"Send the Mails",    u"Import (Optional)",
    u"Select Recipients",  u"Send the Mails",   u"Mail Preparation",  u"Select Recipients", u"Send the Mails",
    u"Data Preparation",   u"E-Mail Field",     u"Field Selection",   u"Table Selection",   u"Source Access File",
    u"Data Preparation",   u"E-Mail Field",     u"Field Selection",   u"Seperator",         u"Source Text File",
    u"Language",           u"BCC E-Mail",       u"BCC Pack Size",     u"Start Page",        u"Saving Configuration",
    u"Bad E-Mail Logging",
};

// Used for the explanatory texts. It ends with a semicolon so that further declarations can be
// appended, as configurationTab does for its smaller notes.
const QString hintStyle = u"color: #4a4f57;"_s;
const QString linkStyle = u"color: #1a4fa0; text-decoration: underline;"_s;
constexpr int stepIndent = 42;         // step content starts under the title
constexpr int stepColumnWidth = 340;   // the least width of the steps beside the lists; longer captions widen them

// Returns the pointer with its own type, so that a control can be created, named and assigned in
// one expression, and a ClickLabel stays a ClickLabel. Style sheet selectors such as the one of
// Picture5 match on the name set here.
template <typename Control>
Control *named(Control *control, const QString &name)
{
    control->setObjectName(name);
    return control;
}

// No button of the dialog is pressed by Enter in a text box: each is pressed only by itself.
QPushButton *button(const QString &name, const QString &caption)
{
    auto *pushButton = named(new QPushButton(caption), name);
    // Buttons inside a QDialog are auto-default unless told otherwise. The explicit false is kept
    // when the button, still without a parent here, later moves into the dialog.
    pushButton->setAutoDefault(false);
    return pushButton;
}

// A wrapped text that takes the width of its column and never widens it.
QLabel *hint(const QString &name, const QString &text)
{
    auto *label = named(new QLabel(text), name);
    label->setWordWrap(true);
    label->setStyleSheet(hintStyle);
    // Ignored makes the layout disregard the width of the text, so the column width has to come
    // from the minimum width of its panel and from the other controls.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

ClickLabel *link(const QString &name, const QString &text)
{
    auto *label = named(new ClickLabel(text), name);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(linkStyle);
    return label;
}

QLineEdit *readOnlyBox(const QString &name)
{
    auto *box = named(new QLineEdit, name);
    box->setReadOnly(true);
    return box;
}

QListWidget *fieldList(const QString &name)
{
    auto *list = named(new QListWidget, name);
    // A click toggles one row and leaves the others selected, so several fields can be picked
    // without holding a modifier key.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setMinimumHeight(64);
    return list;
}

// A flat, sortable list of rows with columns.
FittedListView *listView(const QString &name)
{
    auto *view = named(new FittedListView, name);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setSortingEnabled(true);
    view->sortByColumn(-1, Qt::AscendingOrder);   // rows stay in the order they were added until a header is clicked
    return view;
}

// Widgets side by side, left-aligned unless a stretch factor is given.
QHBoxLayout *row(std::initializer_list<std::pair<QWidget *, int>> widgets, bool trailingStretch = true)
{
    // The layout has no parent yet. Its widgets are given one when the caller adds the row to a
    // layout that belongs to a widget.
    auto *layout = new QHBoxLayout;
    for (const auto &[widget, stretch] : widgets)
        layout->addWidget(widget, stretch);
    // The spacer takes the spare width and so keeps the widgets at the left. Rows in which a
    // widget has stretch factor 1 pass false, because that widget fills the width itself.
    if (trailingStretch)
        layout->addStretch();
    return layout;
}

QVBoxLayout *column(QWidget *owner)
{
    // Passing the owner installs the layout on it, so widgets added later become the owner's
    // children at once. A widget can hold one layout only, so this is called once per panel.
    auto *layout = new QVBoxLayout(owner);
    // No margins here: the layout around the panel supplies them, and nested panels would
    // otherwise be set in twice.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

}   // namespace

void dlgSendUi::setupUi(QDialog *dlgSend)
{
    // All headers are created before any page, because step() only places them. Each member has to
    // be placed exactly once: one left out would keep no parent and so no owner, and one placed
    // twice would move to the later spot.
    for (int member = 0; member < stepCount; ++member) {
        const QString suffix = u'_' + QString::number(member);
        Image1[member] = named(new QLabel, u"Image1"_s + suffix);
        Image1[member]->setPixmap(stepPicture());
        // One character is taken per member, so a step number cannot go beyond 9 in this scheme.
        // Member 19, for example, shows 3 and member 15 shows 7.
        lblNos[member] = named(new QLabel(QString(QChar(stepNumbers[member]))), u"lblNos"_s + suffix);
        lblNos[member]->setAlignment(Qt::AlignCenter);
        // The radius of 11 in the style is half of this size, which turns the square label into a
        // disc. Changing one calls for changing the other.
        lblNos[member]->setFixedSize(22, 22);
        lblNos[member]->setStyleSheet(u"background: #2b579a; color: white; border-radius: 11px; font-weight: bold;"_s);
        lblTexts[member] = named(new QLabel(QString::fromUtf16(stepTitles[member])), u"lblTexts"_s + suffix);
        lblTexts[member]->setStyleSheet(u"color: #2b579a; font-weight: bold;"_s);
    }

    Picture5 = named(new QFrame, u"Picture5"_s);
    // The selector limits the gradient to the frame itself. Without it the rule would be inherited
    // by the child widgets, and it applies only while the object name is Picture5.
    Picture5->setStyleSheet(u"QFrame#Picture5 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                            u"stop:0 #2b579a, stop:1 #5b86c5); }"_s);
    Label25 = link(u"Label25"_s, u"Help"_s);
    // Replaces the style set by link() as a whole, which is why the underline is repeated. The
    // dark blue link colour would be hard to read on this strip.
    Label25->setStyleSheet(u"color: white; text-decoration: underline; font-weight: bold;"_s);
    auto *strip = new QHBoxLayout(Picture5);
    strip->setContentsMargins(10, 4, 10, 4);
    strip->addStretch();
    strip->addWidget(Label25);

    Picture3 = named(new QFrame, u"Picture3"_s);
    Picture3->setFrameShape(QFrame::StyledPanel);
    Picture4 = named(new QLabel, u"Picture4"_s);
    Picture4->setPixmap(loadingPicture());
    Label12 = named(new QLabel(u"Corvane Mass Mailer"_s), u"Label12"_s);
    Label12->setStyleSheet(u"font-weight: bold; font-size: 14pt; color: #2b579a;"_s);
    Label11 = named(new QLabel(u"Loading..."_s), u"Label11"_s);
    lblVersion = named(new QLabel(u"Version:"_s), u"lblVersion"_s);
    auto *loading = new QHBoxLayout(Picture3);
    loading->addWidget(Picture4);
    auto *loadingTexts = new QVBoxLayout;
    loadingTexts->addWidget(Label12);
    loadingTexts->addWidget(Label11);
    loadingTexts->addWidget(lblVersion);
    loading->addLayout(loadingTexts, 1);
    // An explicit hide keeps the panel out of sight when the dialog is shown. StartProcedure shows
    // it while the contacts load and hides it again afterwards.
    Picture3->hide();

    // Both calls have to come before the tabs are built: picContainer is put into a slot below,
    // and externalSourceTab places the three source panels.
    createContactsPanel();
    createSourcePanels();

    SSTab1 = named(new QTabWidget, u"SSTab1"_s);
    // The order of these calls fixes the tab indexes 0 to 3. The indexes passed to sendStep and
    // the slots of contactsSlot follow it, and outlookMergeTab has to run before
    // externalSourceTab, which copies the text of Label19.
    SSTab1->addTab(basicTab(), u"Basic"_s);
    SSTab1->addTab(outlookMergeTab(), u"Outlook Mail Merge"_s);
    SSTab1->addTab(externalSourceTab(), u"External Source Mail Merge"_s);
    SSTab1->addTab(configurationTab(), u"Configuration"_s);
    // basicTab has created this slot by now. The panel starts on tab 0, the tab shown first.
    contactsSlot[0]->addWidget(picContainer);

    picUnsubscribe = named(new QFrame, u"picUnsubscribe"_s);
    chkUnsubscribe = named(new QCheckBox(u"Let recipients unsubscribe"_s), u"chkUnsubscribe"_s);
    chkUnsubscribe->setChecked(true);
    lblUnsubscribeAddress = named(new QLabel(u"by mail to:"_s), u"lblUnsubscribeAddress"_s);
    txtUnsubscribeAddress = named(new QLineEdit, u"txtUnsubscribeAddress"_s);
    lblUnsubscribePage = named(new QLabel(u"page (optional):"_s), u"lblUnsubscribePage"_s);
    txtUnsubscribePage = named(new QLineEdit, u"txtUnsubscribePage"_s);
    // A placeholder is displayed only while the box is empty and is not part of its text, so an
    // untouched box still reads as empty.
    txtUnsubscribePage->setPlaceholderText(u"https://example.org/unsubscribe?t={token}&email=#EMail#"_s);
    txtUnsubscribePage->setToolTip(u"An https address: {token} becomes the row's token, #Field# its value."_s);
    auto *unsubscribe = new QHBoxLayout(picUnsubscribe);
    unsubscribe->setContentsMargins(8, 0, 8, 0);
    unsubscribe->addWidget(chkUnsubscribe);
    unsubscribe->addWidget(lblUnsubscribeAddress);
    unsubscribe->addWidget(txtUnsubscribeAddress, 1);
    unsubscribe->addWidget(lblUnsubscribePage);
    // Factor 2 against 1 for the mail address: of 300 spare pixels the page box gets about 200 and
    // the address box 100.
    unsubscribe->addWidget(txtUnsubscribePage, 2);

    ListView2 = listView(u"ListView2"_s);
    // A view does not take ownership of its model, so the view is also given as the model's parent
    // and both are destroyed together.
    ListView2Model = new sending::SendListModel({u"EMail"_s, u"Name"_s, u"Surname"_s, u"Company"_s, u"Title"_s},
                                                ListView2);
    ListView2->setModel(ListView2Model);
    // Hidden explicitly, so showing the dialog does not show it. It still goes into the window
    // layout, which makes the dialog its parent, and takes no room there while hidden.
    ListView2->hide();

    Label6 = named(new QLabel, u"Label6"_s);
    Label6->setStyleSheet(hintStyle);
    Label7 = link(u"Label7"_s, u"https://corvane.example.org/"_s);
    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(10, 0, 10, 6);
    foot->addWidget(Label6);
    foot->addStretch();
    foot->addWidget(Label7);

    auto *window = new QVBoxLayout(dlgSend);
    // Without margins the strip at the top reaches the window edges. The parts that need a
    // distance from the edge bring their own margins.
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(6);
    window->addWidget(Picture5);
    window->addWidget(Picture3);
    // A layout of its own, just to give the tabs the side margins that the window layout lacks.
    auto *tabs = new QVBoxLayout;
    tabs->setContentsMargins(8, 0, 8, 0);
    tabs->addWidget(SSTab1);
    // Of the parts of the window only the tabs have a stretch factor, so they receive the extra
    // height when the window grows.
    window->addLayout(tabs, 1);
    window->addWidget(picUnsubscribe);
    window->addWidget(ListView2);
    window->addLayout(foot);

    dlgSend->setObjectName(u"dlgSend"_s);
    dlgSend->resize(990, 680);
}

// The header line of step `member` (picture, number, title) in `column`; returns the indented
// layout that takes the step's controls.
QVBoxLayout *dlgSendUi::step(QVBoxLayout *column, int member) const
{
    // Only places the three labels that setupUi has made for this member, so it must not run
    // before that loop. The member is an index, not the number shown: member 9 shows 1.
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(Image1[member]);
    header->addWidget(lblNos[member]);
    header->addWidget(lblTexts[member], 1);
    column->addLayout(header);
    auto *content = new QVBoxLayout;
    content->setContentsMargins(stepIndent, 0, 0, 6);
    content->setSpacing(6);
    // Attached before it is returned, so controls the caller adds get the right parent
    // immediately. As a direct child of the column it can still be given a stretch factor later,
    // as externalSourceTab does.
    column->addLayout(content);
    return content;
}

// The send and close buttons come from the caller, since their names differ from tab to tab, while
// the preview and test buttons are made here and stored by tab. With member 8 and tab 2 the step
// shows number 9 and holds cmdPreview_2 and cmdSendTest_2. The tab has to be 0, 1 or 2, the size
// of both arrays.
void dlgSendUi::sendStep(QVBoxLayout *steps, int member, int tab, QPushButton *send, QPushButton *close)
{
    const QString suffix = u'_' + QString::number(tab);
    cmdPreview[tab] = button(u"cmdPreview"_s + suffix, u"Preview"_s);
    cmdSendTest[tab] = button(u"cmdSendTest"_s + suffix, u"Send a test to me"_s);
    QVBoxLayout *content = step(steps, member);
    content->addLayout(row({{cmdPreview[tab], 0}, {cmdSendTest[tab], 0}}));
    content->addLayout(row({{send, 0}, {close, 0}}));
}

void dlgSendUi::createContactsPanel()
{
    // There is one contacts panel for two tabs. It is built without a parent and gets one from the
    // slot it is put into, so both tabs show the same lists, ticks and count.
    picContainer = named(new QFrame, u"picContainer"_s);
    TreeView1 = named(new QTreeView, u"TreeView1"_s);
    TreeView1->setHeaderHidden(true);
    ListView1 = listView(u"ListView1"_s);
    Label5 = named(new QLabel(u"Currently 0 addresses checked."_s), u"Label5"_s);
    Command4 = button(u"Command4"_s, u"Check All"_s);
    Command8 = button(u"Command8"_s, u"Uncheck All"_s);

    auto *lists = new QSplitter(Qt::Horizontal);
    // Neither list can be dragged down to nothing, so the tree and the addresses both stay
    // reachable.
    lists->setChildrenCollapsible(false);
    lists->addWidget(TreeView1);
    lists->addWidget(ListView1);
    // Stretch factors apply to widgets already in the splitter, so they follow the two addWidget
    // calls. They share out later growth at 1 to 3, whereas setSizes gives the starting
    // proportion.
    lists->setStretchFactor(0, 1);
    lists->setStretchFactor(1, 3);
    lists->setSizes({170, 450});

    auto *layout = column(picContainer);
    layout->addWidget(lists, 1);
    // The count takes the free width and pushes both buttons to the right edge.
    layout->addLayout(row({{Label5, 1}, {Command4, 0}, {Command8, 0}}, false));
}

// A tab page with its steps on the left and, on the right, the slot the contacts panel
// moves into when the tab is shown.
QWidget *dlgSendUi::stepsBesideContacts(QWidget *steps, int slot)
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(steps);
    // Remembered so that the panel can be moved between the pages. The slot of the tab not in
    // front stays empty; its stretch factor gives the contacts the width that the steps leave
    // over.
    contactsSlot[slot] = new QVBoxLayout;
    layout->addLayout(contactsSlot[slot], 1);
    return page;
}

QWidget *dlgSendUi::basicTab()
{
    Picture1 = named(new QFrame, u"Picture1"_s);
    Picture1->setMinimumWidth(stepColumnWidth);
    auto *steps = column(Picture1);

    Label2 = hint(u"Label2"_s,
                  u"Click the import button and select the file that contains the e-mails one per line."_s);
    Command1 = button(u"Command1"_s, u"Import..."_s);
    Command5 = button(u"Command5"_s, u"Clear All"_s);
    // Members 9, 10 and 11 are steps 1, 2 and 3 of this tab.
    QVBoxLayout *import = step(steps, 9);
    import->addWidget(Label2);
    import->addLayout(row({{Command1, 0}, { Command5, 0 }}));

    Label4 = hint(u"Label4"_s, u"Check the addresses that you would like to send mail to"_s);
    Option1 = named(new QRadioButton(u"Send Mails Seperately"_s), u"Option1"_s);
    // This choice and the pack size of 50 are what connectContacts reads to start the count. Text2
    // and Text3 are disabled to match; a click on one of the two options switches them afterwards.
    // The options exclude each other because they end up with the same parent.
    Option1->setChecked(true);
    Option2 = named(new QRadioButton(u"Send Mails Using BCC Field by"_s), u"Option2"_s);
    Text2 = named(new QLineEdit(u"50"_s), u"Text2"_s);
    Text2->setMaxLength(6);   // five digits and a sign: a stored 16-bit pack size is shown whole
    Text2->setFixedWidth(56);
    Text2->setEnabled(false);
    Label14 = named(new QLabel(u"Your E-Mail Address:"_s), u"Label14"_s);
    Text3 = named(new QLineEdit(u"someone@example.com"_s), u"Text3"_s);
    Text3->setEnabled(false);
    Label15 = hint(u"Label15"_s, u"(appears in TO field)"_s);
    Shape1 = named(new QFrame, u"Shape1"_s);
    Shape1->setFrameShape(QFrame::StyledPanel);
    Label16 = named(new QLabel(u"TOTAL"_s), u"Label16"_s);
    Label16->setStyleSheet(u"font-weight: bold;"_s);
    // Empty at first; showCheckedCount puts the messages text here when the count reports a
    // change.
    Label17 = named(new QLabel, u"Label17"_s);
    auto *total = new QHBoxLayout(Shape1);
    total->setContentsMargins(8, 4, 8, 4);
    total->addWidget(Label16);
    total->addWidget(Label17, 1);
    QVBoxLayout *recipients = step(steps, 10);
    recipients->addWidget(Label4);
    recipients->addWidget(Option1);
    recipients->addWidget(Option2);
    // The pack size and the own address belong to Option2: set in under its caption.
    auto *address = new QVBoxLayout;
    address->setContentsMargins(24, 0, 0, 0);
    address->setSpacing(2);
    address->addLayout(row({{Text2, 0}}));
    address->addSpacing(4);
    address->addWidget(Label14);
    address->addWidget(Text3);
    address->addWidget(Label15);
    recipients->addLayout(address);
    recipients->addWidget(Shape1);

    Command2 = button(u"Command2"_s, u"Send"_s);
    Command3 = button(u"Command3"_s, u"Close Without Sending"_s);
    sendStep(steps, 11, 0, Command2, Command3);
    // Takes up the height left below, so the steps stay together at the top of the column.
    steps->addStretch();

    return stepsBesideContacts(Picture1, 0);
}

QWidget *dlgSendUi::outlookMergeTab()
{
    auto *stepsPanel = new QWidget;
    stepsPanel->setMinimumWidth(stepColumnWidth);
    auto *steps = column(stepsPanel);

    // Has to exist before externalSourceTab runs, which uses the same text for its own first step.
    Label19 = hint(u"Label19"_s,
                   u"Corvane Mass Mailer assumes that you've created your mail messsage using appropriate "
                   u"placeholders that you want to use. If not close this window and recompose mail body"_s);
    // Members 12, 13 and 14 show 1, 2 and 3. These controls need no variable for the step layout,
    // since each step takes a single label.
    step(steps, 12)->addWidget(Label19);
    Label18 = hint(u"Label18"_s, u"Check the addresses that you would like to send mail to"_s);
    step(steps, 13)->addWidget(Label18);
    Command9 = button(u"Command9"_s, u"Send By Merging"_s);
    Command10 = button(u"Command10"_s, u"Close Without Sending"_s);
    // Tab 1, so the two extra buttons are named cmdPreview_1 and cmdSendTest_1.
    sendStep(steps, 14, 1, Command9, Command10);
    steps->addStretch();

    return stepsBesideContacts(stepsPanel, 1);
}

void dlgSendUi::createSourcePanels()
{
    // The three panels have the same structure but separate controls, so what is chosen for one
    // source is kept while another is shown. They have no parent until externalSourceTab adds them
    // to its column.
    picExcel = named(new QFrame, u"picExcel"_s);
    // The path can be read and copied but not typed.
    txtExcel = readOnlyBox(u"txtExcel"_s);
    btnBrowseExcel = button(u"btnBrowseExcel"_s, u"Browse..."_s);
    ddSheets = named(new QComboBox, u"ddSheets"_s);
    lstColumns = fieldList(u"lstColumns"_s);
    cmdAllFields = button(u"cmdAllFields"_s, u"All fields"_s);
    ddEmails = named(new QComboBox, u"ddEmails"_s);
    cmdImport = button(u"cmdImport"_s, u"Import"_s);

    picAccess = named(new QFrame, u"picAccess"_s);
    txtAccess = readOnlyBox(u"txtAccess"_s);
    btnBrowseAccess = button(u"btnBrowseAccess"_s, u"Browse..."_s);
    ddTables = named(new QComboBox, u"ddTables"_s);
    lstColumns2 = fieldList(u"lstColumns2"_s);
    cmdAllFields2 = button(u"cmdAllFields2"_s, u"All fields"_s);
    ddEmails2 = named(new QComboBox, u"ddEmails2"_s);
    btnImport2 = button(u"btnImport2"_s, u"Import"_s);

    picCSV = named(new QFrame, u"picCSV"_s);
    txtCSVFile = readOnlyBox(u"txtCSVFile"_s);
    btnBrowseCSV = button(u"btnBrowseCSV"_s, u"Browse..."_s);
    txtSeperator = named(new QLineEdit(u","_s), u"txtSeperator"_s);
    txtSeperator->setFixedWidth(64);
    llbTab = link(u"llbTab"_s, u"TAB"_s);
    Label13 = link(u"Label13"_s, u"CR"_s);
    lstCSVFields = fieldList(u"lstCSVFields"_s);
    btnCSVAllFields = button(u"btnCSVAllFields"_s, u"All fields"_s);
    ddCSVEmail = named(new QComboBox, u"ddCSVEmail"_s);
    btnCSVImport = button(u"btnCSVImport"_s, u"Import"_s);

    // The same five steps in each panel, numbered 3 to 7.
    const auto fill = [this](QFrame *panel, std::array<int, 5> members, QLayout *file, QLayout *choice,
                             QListWidget *fields, QPushButton *allFields, QComboBox *email, QPushButton *import) {
        // The members are given in the order the steps appear from top to bottom: file, sheet or
        // table or separator, fields, e-mail field, import.
        auto *steps = column(panel);
        step(steps, members[0])->addLayout(file);
        step(steps, members[1])->addLayout(choice);
        QVBoxLayout *fieldStep = step(steps, members[2]);
        fieldStep->addWidget(fields, 1);
        fieldStep->addLayout(row({{allFields, 0}}));
        step(steps, members[3])->addWidget(email);
        step(steps, members[4])->addLayout(row({{import, 0}}));
    };
    // Members 2 to 6 carry the numbers 3 to 7 in rising order.
    fill(picExcel, {2, 3, 4, 5, 6}, row({{txtExcel, 1}, {btnBrowseExcel, 0}}, false), row({{ddSheets, 1}}, false),
         lstColumns, cmdAllFields, ddEmails, cmdImport);
    // These members run downwards because their numbers do: 19 shows 3, 18 shows 4, and so on to
    // 15, which shows 7. Members 24 to 20 of the text file panel work the same way.
    fill(picAccess, {19, 18, 17, 16, 15}, row({{txtAccess, 1}, {btnBrowseAccess, 0}}, false),
         row({{ddTables, 1}}, false), lstColumns2, cmdAllFields2, ddEmails2, btnImport2);
    fill(picCSV, {24, 23, 22, 21, 20}, row({{txtCSVFile, 1}, {btnBrowseCSV, 0}}, false),
         row({{txtSeperator, 0}, {llbTab, 0}, {Label13, 0}}), lstCSVFields, btnCSVAllFields, ddCSVEmail, btnCSVImport);
    // Leaves only the Excel panel visible at first. The explicit hide outlasts being placed on the
    // page.
    picAccess->hide();
    picCSV->hide();
}

QWidget *dlgSendUi::externalSourceTab()
{
    auto *stepsPanel = new QWidget;
    // 380 pixels, wider than on the other tabs, since a source panel puts a path box and its
    // button side by side.
    stepsPanel->setMinimumWidth(stepColumnWidth + 40);
    auto *steps = column(stepsPanel);
    Label20 = hint(u"Label20"_s, Label19->text());
    step(steps, 0)->addWidget(Label20);
    cmbType = named(new QComboBox, u"cmbType"_s);
    step(steps, 1)->addWidget(cmbType);
    // The three panels sit below each other in one column. A hidden one takes no room, so the
    // visible one gets the spare height in spite of the equal factors.
    steps->addWidget(picExcel, 1);
    steps->addWidget(picAccess, 1);
    steps->addWidget(picCSV, 1);

    auto *resultPanel = new QWidget;
    auto *result = column(resultPanel);
    lvwResult = listView(u"lvwResult"_s);
    Label21 = named(new QLabel(u"Currently 0 addresses checked."_s), u"Label21"_s);
    Command13 = button(u"Command13"_s, u"Check All"_s);
    Command14 = button(u"Command14"_s, u"Uncheck All"_s);
    // Steps 8 and 9 go into the right column, continuing the numbers of the left one, where the
    // source panels end at 7.
    QVBoxLayout *recipients = step(result, 7);
    recipients->addWidget(lvwResult, 1);
    recipients->addLayout(row({{Label21, 1}, {Command13, 0}, {Command14, 0}}, false));
    // step() has already added this layout without a stretch factor, so it is set afterwards. The
    // result list then grows with the window while the fields and buttons below keep their height.
    result->setStretchFactor(recipients, 1);
    lblAttachField = named(new QLabel(u"Attachments from field:"_s), u"lblAttachField"_s);
    ddAttachField = named(new QComboBox, u"ddAttachField"_s);
    lblAttachPattern = named(new QLabel(u"Attach for each row:"_s), u"lblAttachPattern"_s);
    txtAttachPattern = named(new QLineEdit, u"txtAttachPattern"_s);
    txtAttachPattern->setPlaceholderText(u"invoices/#CustomerId#.pdf"_s);
    lblCcField = named(new QLabel(u"Cc from field:"_s), u"lblCcField"_s);
    ddCcField = named(new QComboBox, u"ddCcField"_s);
    auto *extras = new QGridLayout;
    extras->addWidget(lblAttachField, 0, 0);
    extras->addWidget(ddAttachField, 0, 1);
    extras->addWidget(lblCcField, 0, 2);
    extras->addWidget(ddCcField, 0, 3);
    extras->addWidget(lblAttachPattern, 1, 0);
    // Spans columns 1 to 3, so the pattern box ends flush with the Cc box above it.
    extras->addWidget(txtAttachPattern, 1, 1, 1, 3);
    // Only the columns holding boxes grow, by equal shares; the captions in columns 0 and 2 keep
    // their width.
    extras->setColumnStretch(1, 1);
    extras->setColumnStretch(3, 1);
    result->addLayout(extras);
    Command11 = button(u"Command11"_s, u"Send By Merging"_s);
    Command12 = button(u"Command12"_s, u"Close Without Sending"_s);
    sendStep(result, 8, 2, Command11, Command12);

    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(stepsPanel);
    layout->addWidget(resultPanel, 1);
    return page;
}

QWidget *dlgSendUi::configurationTab()
{
    // A hint in smaller type. setStyleSheet replaces what hint() set, so the colour is given again
    // in front of the size.
    const auto note = [](const QString &name, const QString &text) {
        QLabel *label = hint(name, text);
        label->setStyleSheet(hintStyle + u" font-size: 9pt;"_s);
        return label;
    };
    cmbLang = named(new QComboBox, u"cmbLang"_s);
    cmbLang->setMinimumWidth(200);
    Label24 = note(
        u"Label24"_s,
        u"* After changing language, if your come across wrong characters in contacts please restart prg."_s);
    txtBCCEmail = named(new QLineEdit, u"txtBCCEmail"_s);
    Label22 = note(u"Label22"_s, u"* Default e-mail address to use while sending by BCC option."_s);
    txtPackSize = named(new QLineEdit, u"txtPackSize"_s);
    txtPackSize->setFixedWidth(80);
    Label23 = note(u"Label23"_s, u"* Default e-mail address count per mail while sending bu BCC option."_s);
    cmbStartPage = named(new QComboBox, u"cmbStartPage"_s);
    cmbStartPage->setMinimumWidth(260);
    chkLogging = named(new QCheckBox(u"* Invalid e-mails will be logged."_s), u"chkLogging"_s);
    Command15 = button(u"Command15"_s, u"Save Configuration"_s);
    Command16 = button(u"Command16"_s, u"Discard Changes"_s);

    auto *left = new QWidget;
    auto *leftSteps = column(left);
    QVBoxLayout *languageStep = step(leftSteps, 25);
    // The row keeps the box at its own width; added directly, it would stretch across the column.
    languageStep->addLayout(row({{cmbLang, 0}}));
    languageStep->addWidget(Label24);
    QVBoxLayout *email = step(leftSteps, 26);
    email->addWidget(txtBCCEmail);
    email->addWidget(Label22);
    QVBoxLayout *packSize = step(leftSteps, 27);
    packSize->addLayout(row({{txtPackSize, 0}}));
    packSize->addWidget(Label23);
    leftSteps->addStretch();

    auto *right = new QWidget;
    auto *rightSteps = column(right);
    step(rightSteps, 28)->addLayout(row({{cmbStartPage, 0}}));
    // Member 30 shows 5 and member 29 shows 6, so they are placed in this order to read 4, 5, 6
    // from top to bottom.
    step(rightSteps, 30)->addWidget(chkLogging);
    step(rightSteps, 29)->addLayout(row({{Command15, 0}, {Command16, 0}}));
    rightSteps->addStretch();

    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(40);
    // Equal factors split the page into two halves, whatever the width of their contents allows.
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return page;
}

}   // namespace dialog
