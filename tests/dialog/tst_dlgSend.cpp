/*
 * Tests the send dialog from its first load to its settings, languages and help. A DialogWorld
 * supplies the store, the language folder and the recorded prompts, program starts and opened
 * addresses; the dialog is built on its context, and Form_Load must follow before texts and
 * settings are in place. The tests then act on the controls by their object names and compare what
 * the dialog shows, what it stores and what it tells the user. Values go into the store before
 * Form_Load, which reads them.
 */
#include "DialogWorld.h"
#include "dialog/HelpWindow.h"
#include "dialog/dlgSend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

using namespace Qt::StringLiterals;
using dialog::dlgSend;
using dialog::Icon;

namespace {

// Finds a control by object name and type. The result is null if the name is unknown or the type
// does not fit, so callers that use it at once rely on the names checked by
// controlsCarryTheirDesignNames.
template <typename Control = QWidget>
Control *control(const dlgSend &dlg, const QString &name)
{
    return dlg.findChild<Control *>(name);
}

QComboBox *combo(const dlgSend &dlg, const QString &name)
{
    return control<QComboBox>(dlg, name);
}

// Reads the text of a label or, failing that, of a button of any kind, such as a check box. A name
// that belongs to neither gives a null pointer and a crash.
QString caption(const dlgSend &dlg, const QString &name)
{
    if (auto *label = control<QLabel>(dlg, name))
        return label->text();
    return control<QAbstractButton>(dlg, name)->text();
}

QStringList entries(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->itemText(i));
    return texts;
}

// Reads the captions from left to right; the start page list must hold the same texts in the same
// order.
QStringList tabCaptions(const dlgSend &dlg)
{
    const auto *tabs = control<QTabWidget>(dlg, u"SSTab1"_s);
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts.append(tabs->tabText(i));
    return texts;
}

// The language files of the language list's entries, and of its chosen one.
QStringList languageFiles(const QComboBox *list)
{
    QStringList files;
    for (int i = 0; i < list->count(); ++i)
        files.append(list->itemData(i).toString());
    return files;
}

// The language's file name is kept as the item's data, apart from the shown text: the item reading
// Türkçe gives TURKISH.
QString chosenLanguage(const dlgSend &dlg)
{
    return combo(dlg, u"cmbLang"_s)->currentData().toString();
}

// A pick in the language list, as the user makes it: the language of that file.
void pickLanguage(dlgSend &dlg, const QString &language)
{
    QComboBox *list = combo(dlg, u"cmbLang"_s);
    const int index = list->findData(language);
    // Setting the index from code does not send activated, which Qt keeps for the user's own
    // picks, so the signal is emitted by hand. A language not in the list gives index -1.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Asks whether the panel would be visible if the tab widget were. Plain isVisible would be false
// throughout, since these tests leave the dialog hidden.
bool contactsPanelShown(const dlgSend &dlg)
{
    return control(dlg, u"picContainer"_s)->isVisibleTo(control(dlg, u"SSTab1"_s));
}

// What the help file chooser showed; it is closed with OK or Cancel while it is open.
struct ChooserSeen {
    // Stays false if no chooser came up, which lets a test tell an absent chooser from one with an
    // empty file list.
    bool opened = false;
    QString title;
    QString prompt;
    QStringList files;
    QString selected;
    bool okEnabled = false;
    QString ok;
    QString cancel;
};

// Arranges for the chooser to be read and closed. It must be called before the click that may open
// it, because that click does not return until the modal window closes; the timer fires inside the
// chooser's own event loop. The lambda keeps a reference to seen, so seen must live until the
// timer has run.
void inspectChooser(ChooserSeen &seen, bool pressOk)
{
    QTimer::singleShot(0, [&seen, pressOk] {
        QWidget *chooser = QApplication::activeModalWidget();
        // Leaves any other modal window alone, and does nothing if none is open.
        if (!chooser || chooser->objectName() != u"frmChm")
            return;
        seen.opened = true;
        seen.title = chooser->windowTitle();
        seen.prompt = chooser->findChild<QLabel *>(u"lblName"_s)->text();
        const auto *list = chooser->findChild<QListWidget *>(u"flList"_s);
        for (int i = 0; i < list->count(); ++i)
            seen.files.append(list->item(i)->text());
        // An empty list has no current item, in which case selected stays empty.
        if (list->currentItem())
            seen.selected = list->currentItem()->text();
        auto *ok = chooser->findChild<QPushButton *>(u"btnOK"_s);
        auto *cancel = chooser->findChild<QPushButton *>(u"cmdCancel"_s);
        // Everything is read before the click, because the click closes the chooser. A disabled OK
        // would ignore it and leave the test waiting in the modal loop, so Cancel is pressed in
        // that case even if OK was asked for.
        seen.okEnabled = ok->isEnabled();
        seen.ok = ok->text();
        seen.cancel = cancel->text();
        (pressOk && ok->isEnabled() ? ok : cancel)->click();
    });
}

}   // namespace

class tst_dlgSend : public QObject
{
    Q_OBJECT

private slots:
    // Lists the controls by object name with the Qt class they must have. Other tests find
    // controls by these names, so a renamed control is reported here under its own row.
    void controlsCarryTheirDesignNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        const std::pair<const char16_t *, const char *> controls[] = {
            {u"Picture5", "QFrame"},
            {u"Label25", "QLabel"},
            {u"Picture3", "QFrame"},
            {u"Picture4", "QLabel"},
            {u"lblVersion", "QLabel"},
            {u"Label12", "QLabel"},
            {u"Label11", "QLabel"},
            {u"SSTab1", "QTabWidget"},
            {u"ListView2", "QTreeView"},
            {u"picContainer", "QFrame"},
            {u"TreeView1", "QTreeView"},
            {u"ListView1", "QTreeView"},
            {u"Label5", "QLabel"},
            {u"Command4", "QPushButton"},
            {u"Command8", "QPushButton"},
            {u"Label7", "QLabel"},
            {u"Label6", "QLabel"},
            {u"Picture1", "QFrame"},
            {u"Label2", "QLabel"},
            {u"Command1", "QPushButton"},
            {u"Command5", "QPushButton"},
            {u"Label4", "QLabel"},
            {u"Option1", "QRadioButton"},
            {u"Option2", "QRadioButton"},
            {u"Text2", "QLineEdit"},
            {u"Label14", "QLabel"},
            {u"Text3", "QLineEdit"},
            {u"Label15", "QLabel"},
            {u"Label16", "QLabel"},
            {u"Label17", "QLabel"},
            {u"Shape1", "QFrame"},
            {u"Command2", "QPushButton"},
            {u"Command3", "QPushButton"},
            {u"Label18", "QLabel"},
            {u"Label19", "QLabel"},
            {u"Command9", "QPushButton"},
            {u"Command10", "QPushButton"},
            {u"cmbType", "QComboBox"},
            {u"picExcel", "QFrame"},
            {u"picAccess", "QFrame"},
            {u"picCSV", "QFrame"},
            {u"lvwResult", "QTreeView"},
            {u"Command13", "QPushButton"},
            {u"Command14", "QPushButton"},
            {u"Label21", "QLabel"},
            {u"txtExcel", "QLineEdit"},
            {u"btnBrowseExcel", "QPushButton"},
            {u"ddSheets", "QComboBox"},
            {u"lstColumns", "QListWidget"},
            {u"ddEmails", "QComboBox"},
            {u"cmdImport", "QPushButton"},
            {u"txtAccess", "QLineEdit"},
            {u"btnBrowseAccess", "QPushButton"},
            {u"ddTables", "QComboBox"},
            {u"lstColumns2", "QListWidget"},
            {u"ddEmails2", "QComboBox"},
            {u"btnImport2", "QPushButton"},
            {u"txtCSVFile", "QLineEdit"},
            {u"btnBrowseCSV", "QPushButton"},
            {u"txtSeperator", "QLineEdit"},
            {u"llbTab", "QLabel"},
            {u"Label13", "QLabel"},
            {u"lstCSVFields", "QListWidget"},
            {u"ddCSVEmail", "QComboBox"},
            {u"btnCSVImport", "QPushButton"},
            {u"Label20", "QLabel"},
            {u"Command11", "QPushButton"},
            {u"Command12", "QPushButton"},
            {u"cmbLang", "QComboBox"},
            {u"txtBCCEmail", "QLineEdit"},
            {u"txtPackSize", "QLineEdit"},
            {u"cmbStartPage", "QComboBox"},
            {u"chkLogging", "QCheckBox"},
            {u"Command15", "QPushButton"},
            {u"Command16", "QPushButton"},
            {u"Label22", "QLabel"},
            {u"Label23", "QLabel"},
            {u"Label24", "QLabel"},
        };
        for (const auto &[name, kind] : controls)
            QTest::newRow(QString::fromUtf16(name).toUtf8()) << QString::fromUtf16(name) << QString::fromLatin1(kind);
        // Adds the three label arrays with members 0 to 30, that is 31 names each and 93 rows in
        // all, such as lblNos_0 and Image1_30.
        for (int member = 0; member <= 30; ++member) {
            for (const char16_t *array : {u"lblNos_", u"lblTexts_", u"Image1_"}) {
                const QString name = QString::fromUtf16(array) + QString::number(member);
                QTest::newRow(name.toUtf8()) << name << u"QLabel"_s;
            }
        }
    }
    void controlsCarryTheirDesignNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        DialogWorld world;
        dlgSend dlg(world.context);
        const QList<QWidget *> found = dlg.findChildren<QWidget *>(name);
        // Exactly one: with two controls of the same name, findChild would return one of them and
        // the other would go untested.
        QCOMPARE(found.size(), 1);
        // Inheritance is enough, so a control may be of a class derived from the one listed.
        QVERIFY2(found.first()->inherits(kind.toLatin1()), found.first()->metaObject()->className());
    }

    void stepArraysAreIndexedByMember()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QCOMPARE(dlg.lblTexts(7)->objectName(), u"lblTexts_7"_s);
        // The index is the member's place in the array, not the step number it shows: member 29
        // reads 6, member 30 reads 5 and member 15 reads 7.
        QCOMPARE(dlg.lblNos(29)->text(), u"6"_s);
        QCOMPARE(dlg.lblNos(30)->text(), u"5"_s);
        QCOMPARE(dlg.lblNos(15)->text(), u"7"_s);
        QVERIFY(!dlg.Image1(0)->pixmap().isNull());
        // The titles that stay English by design elsewhere follow the language here.
        QCOMPARE(dlg.lblTexts(8)->text(), u"Send the Mails"_s);
        QCOMPARE(dlg.lblTexts(22)->text(), u"Field Selection"_s);
    }

    // Loads the dialog with nothing stored and checks the defaults: English, the first tab, a pack
    // size of 50, no copy address and no logging. It also checks the texts the program puts
    // together from language texts and additions.
    void freshStoreOpensOnFirstTabInEnglish()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();

        QVERIFY(dlg.isHidden());   // shown by the send command, not by the load
        QCOMPARE(dlg.windowTitle(), u"Corvane Mass Mailer v2.0"_s);
        QCOMPARE(control<QTabWidget>(dlg, u"SSTab1"_s)->currentIndex(), 0);
        QVERIFY(contactsPanelShown(dlg));
        QCOMPARE(
            tabCaptions(dlg),
            QStringList({u"Basic"_s, u"Outlook Mail Merge"_s, u"External Source Mail Merge"_s, u"Configuration"_s}));
        // Each language by its own name, as its file's first line names it.
        QCOMPARE(entries(combo(dlg, u"cmbLang"_s)), QStringList({u"English"_s, u"Türkçe"_s}));
        // The shown names and the file names are two parallel lists: the first is for the user,
        // the second is what gets stored and loaded.
        QCOMPARE(languageFiles(combo(dlg, u"cmbLang"_s)), QStringList({u"ENGLISH"_s, u"TURKISH"_s}));
        QCOMPARE(chosenLanguage(dlg), u"ENGLISH"_s);
        QCOMPARE(entries(combo(dlg, u"cmbStartPage"_s)), tabCaptions(dlg));
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentIndex(), 0);
        QCOMPARE(control<QLineEdit>(dlg, u"txtPackSize"_s)->text(), u"50"_s);
        QCOMPARE(control<QLineEdit>(dlg, u"txtBCCEmail"_s)->text(), QString());   // none set
        // The pack size on the sending tab starts from the same default as the one in the
        // configuration.
        QCOMPARE(control<QLineEdit>(dlg, u"Text2"_s)->text(), u"50"_s);
        QCOMPARE(control<QLineEdit>(dlg, u"Text3"_s)->text(), u"me@example.org"_s);   // the sender's address
        QVERIFY(!control<QCheckBox>(dlg, u"chkLogging"_s)->isChecked());
        QCOMPARE(dlg.setLanguage, u"ENGLISH"_s);
        QCOMPARE(dlg.setLogging, u"No"_s);
        // The working copies are 16-bit numbers, which sets the range that the save test probes at
        // both ends.
        QCOMPARE(dlg.setDefaultBCC, qint16(50));
        QCOMPARE(dlg.setDefaultTab, qint16(0));

        QComboBox *types = combo(dlg, u"cmbType"_s);
        QCOMPARE(entries(types), QStringList({u"Microsoft Excel"_s, u"Microsoft Access"_s, u"Delimited Text File"_s}));
        QCOMPARE(types->currentIndex(), 0);
        // Null icons would leave the entries readable but bare, so the text comparison above would
        // not notice them.
        for (int i = 0; i < types->count(); ++i)
            QVERIFY(!types->itemIcon(i).isNull());

        // Decorations the program adds to the language texts.
        QCOMPARE(caption(dlg, u"Command1"_s), u"Import..."_s);
        QCOMPARE(caption(dlg, u"btnBrowseExcel"_s), u"Browse..."_s);
        QCOMPARE(caption(dlg, u"btnBrowseAccess"_s), u"Browse..."_s);
        QCOMPARE(caption(dlg, u"Label14"_s), u"Your E-Mail Address:"_s);
        QCOMPARE(caption(dlg, u"Label15"_s), u"(appears in TO field)"_s);
        QCOMPARE(caption(dlg, u"lblVersion"_s), u"Version: 2.0"_s);   // as the splash window shows it
        QCOMPARE(caption(dlg, u"Label24"_s),
                 u"* After changing language, if your come across wrong characters in contacts please restart prg."_s);
        QCOMPARE(caption(dlg, u"chkLogging"_s), u"* Invalid e-mails will be logged."_s);
        // The count is placed inside the language text, and both labels start from zero because
        // nothing has been checked yet.
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 0 addresses checked."_s);
        QCOMPARE(caption(dlg, u"Label21"_s), u"Currently 0 addresses checked."_s);
        // Column 5 is the sixth and last; its title shows that the headers are filled all the way.
        QCOMPARE(control<QTreeView>(dlg, u"ListView1"_s)->model()->headerData(5, Qt::Horizontal).toString(),
                 u"FullName"_s);

        // The year is today's, so the expected text has to be built at run time.
        const QString year = QString::number(QDate::currentDate().year());
        QCOMPARE(caption(dlg, u"Label6"_s), u"Corvane Software "_s + year + u"©"_s);
        QCOMPARE(caption(dlg, u"Label7"_s), u"https://corvane.example.org/"_s);
        QVERIFY(world.prompts.messages.empty());
        QCOMPARE(world.stored(u"Language"_s), u"(missing)"_s);   // reading writes nothing
    }

    // The stored text is used only if it is a tab number from 0 to 3. The rows with -1, 4 and a
    // word all open tab 0, and the contacts panel shows on tabs 0 and 1 but not on 2 and 3.
    void startTab_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("contactsShown");
        QTest::newRow("negative opens the first tab") << u"-1"_s << 0 << true;
        QTest::newRow("tab 1 shows the contacts") << u"1"_s << 1 << true;
        QTest::newRow("tab 2 hides the contacts") << u"2"_s << 2 << false;
        QTest::newRow("tab 3 hides the contacts") << u"3"_s << 3 << false;
        QTest::newRow("beyond the last tab") << u"4"_s << 0 << true;
        QTest::newRow("not a number") << u"two"_s << 0 << true;
    }
    void startTab()
    {
        QFETCH(QString, stored);
        QFETCH(int, tab);
        QFETCH(bool, contactsShown);
        DialogWorld world;
        // Stored before the dialog is built, so that the load finds it.
        QVERIFY(world.store(u"DefaultTab"_s, stored));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QCOMPARE(control<QTabWidget>(dlg, u"SSTab1"_s)->currentIndex(), tab);
        // The start page list must follow the corrected value, not the stored text: for a stored 4
        // it shows entry 0, like the tab.
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentIndex(), tab);
        QCOMPARE(contactsPanelShown(dlg), contactsShown);
    }

    // One contacts panel serves two tabs: it is moved under the tab being shown and hidden on the
    // other two. The move must not disturb the list in it, so a model is set first and looked for
    // again after a round through all the tabs.
    void contactsPanelFollowsTheTab()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        auto *tabs = control<QTabWidget>(dlg, u"SSTab1"_s);
        auto *list = control<QTreeView>(dlg, u"ListView1"_s);
        // Six columns to match the contact list. The view does not own a model given by setModel,
        // so the test keeps it on the stack.
        QStandardItemModel contacts(0, 6);
        contacts.appendRow(new QStandardItem(u"ann@example.com"_s));
        list->setModel(&contacts);

        tabs->setCurrentIndex(1);
        QVERIFY(contactsPanelShown(dlg));
        // Being visible is not enough; the panel must have become a descendant of tab 1's page.
        QVERIFY(tabs->widget(1)->isAncestorOf(control(dlg, u"picContainer"_s)));
        tabs->setCurrentIndex(2);
        QVERIFY(!contactsPanelShown(dlg));
        tabs->setCurrentIndex(3);
        QVERIFY(!contactsPanelShown(dlg));
        tabs->setCurrentIndex(1);
        QVERIFY(contactsPanelShown(dlg));
        // Comparing pointers shows that the model was kept, not replaced by one with equal
        // contents.
        QCOMPARE(list->model(), &contacts);
        QCOMPARE(list->model()->index(0, 0).data().toString(), u"ann@example.com"_s);
        tabs->setCurrentIndex(0);
        QVERIFY(tabs->widget(0)->isAncestorOf(control(dlg, u"picContainer"_s)));
        QVERIFY(contactsPanelShown(dlg));
    }

    // Switches a loaded dialog from English to Turkish and checks that the texts, the column
    // titles and the charset property follow, while the user's choices stay. Saving at the end
    // shows that the pick reached the store by way of the dialog.
    void turkishAppliesTextsAndCharset()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        // The starting value in English, so the 162 found after the switch is a real change.
        QCOMPARE(control(dlg, u"Command1"_s)->property("charset").toInt(), 0);
        // An entry other than the first is chosen, because refilling the list with translated
        // texts could quietly fall back to entry 0.
        combo(dlg, u"cmbType"_s)->setCurrentIndex(1);

        pickLanguage(dlg, u"TURKISH"_s);

        QVERIFY(world.prompts.messages.empty());
        QCOMPARE(dlg.setLanguage, u"TURKISH"_s);
        QCOMPARE(tabCaptions(dlg),
                 QStringList(
                     {u"Temel"_s, u"Outlook ile Birleştirme"_s, u"Dış Kaynak ile Birleştirme"_s, u"Yapılandırma"_s}));
        QCOMPARE(caption(dlg, u"Command1"_s), u"İçe Aktar..."_s);
        QCOMPARE(caption(dlg, u"Label14"_s), u"E-posta Adresiniz:"_s);
        QCOMPARE(caption(dlg, u"Label15"_s), u"(Kime alanında görünür)"_s);
        QCOMPARE(caption(dlg, u"Label22"_s),
                 u"* BCC seçeneğiyle gönderirken kullanılacak varsayılan e-posta adresi."_s);
        QCOMPARE(caption(dlg, u"btnBrowseCSV"_s), u"Gözat..."_s);
        QCOMPARE(caption(dlg, u"btnCSVImport"_s), u"İçe Aktar"_s);
        QCOMPARE(caption(dlg, u"Command5"_s), u"Tüm İşaretleri Kaldır"_s);
        QCOMPARE(caption(dlg, u"cmdPreview_2"_s), u"Önizleme"_s);
        QCOMPARE(caption(dlg, u"cmdSendTest_0"_s), u"Bana Test Gönder"_s);
        // The tooltip is a text of its own and has to be translated along with the caption.
        QCOMPARE(control(dlg, u"cmdSendTest_0"_s)->toolTip(),
                 u"Bu kopyayı yalnızca kendi adresinize gönderir; başka hiçbir şey değişmez."_s);
        QCOMPARE(caption(dlg, u"Label11"_s), u"Yükleniyor..."_s);
        QCOMPARE(caption(dlg, u"lblVersion"_s), u"Sürüm: 2.0"_s);
        QCOMPARE(dlg.lblTexts(20)->text(), u"Veri Hazırlığı"_s);
        QCOMPARE(dlg.lblTexts(25)->text(), u"Dil"_s);
        QCOMPARE(control<QTreeView>(dlg, u"ListView1"_s)->model()->headerData(0, Qt::Horizontal).toString(),
                 u"E-posta"_s);
        // These titles are asked of the dialog itself; they must agree with the headers shown in
        // the list.
        QCOMPARE(dlg.contactColumnTitles(),
                 QStringList({u"E-posta"_s, u"Ad"_s, u"Soyad"_s, u"Şirket"_s, u"Unvan"_s, u"Tam Ad"_s}));

        // The controls whose texts come from the language file. Each must carry the new charset as
        // a property, and the name is printed if one was left out.
        const QStringList translated = {
            u"cmbStartPage"_s,    u"cmbType"_s,       u"SSTab1"_s,         u"Label25"_s,      u"Label2"_s,
            u"Label4"_s,          u"Command1"_s,      u"Label5"_s,         u"Command4"_s,     u"Command8"_s,
            u"Option1"_s,         u"Option2"_s,       u"Label16"_s,        u"Label14"_s,      u"Label15"_s,
            u"Command2"_s,        u"Command3"_s,      u"Label19"_s,        u"Label18"_s,      u"Command9"_s,
            u"Command10"_s,       u"Label20"_s,       u"btnBrowseExcel"_s, u"cmdImport"_s,    u"Label21"_s,
            u"Command13"_s,       u"Command14"_s,     u"Command11"_s,      u"Command12"_s,    u"btnImport2"_s,
            u"btnBrowseAccess"_s, u"btnBrowseCSV"_s,  u"btnCSVImport"_s,   u"ListView1"_s,    u"Command15"_s,
            u"Command16"_s,       u"Label24"_s,       u"Label22"_s,        u"Label23"_s,      u"chkLogging"_s,
            u"Command5"_s,        u"cmdPreview_0"_s,  u"cmdPreview_1"_s,   u"cmdPreview_2"_s, u"cmdSendTest_0"_s,
            u"cmdSendTest_1"_s,   u"cmdSendTest_2"_s, u"Label11"_s,        u"lblVersion"_s};
        for (const QString &name : translated)
            QVERIFY2(control(dlg, name)->property("charset").toInt() == 162, qPrintable(name));
        for (int member = 0; member <= 30; ++member)
            QCOMPARE(dlg.lblTexts(member)->property("charset").toInt(), 162);
        // These controls show text that does not depend on the chosen language, so the property
        // must be absent, which is not the same as being 0.
        for (const QString &name : {u"cmbLang"_s, u"lblNos_0"_s, u"Label6"_s, u"Label7"_s, u"llbTab"_s})
            QVERIFY2(!control(dlg, name)->property("charset").isValid(), qPrintable(name));

        QComboBox *types = combo(dlg, u"cmbType"_s);
        // The type chosen before the switch is still current, although the entries around it have
        // new texts.
        QCOMPARE(types->currentText(), u"Microsoft Access"_s);
        QCOMPARE(types->itemText(2), u"Sınırlandırılmış Metin Dosyası"_s);
        QComboBox *startPage = combo(dlg, u"cmbStartPage"_s);
        QCOMPARE(entries(startPage), tabCaptions(dlg));
        QCOMPARE(startPage->currentIndex(), 0);   // the start page stays chosen in the new captions

        control<QPushButton>(dlg, u"Command15"_s)->click();
        // The language reaches the store with Command15, not with the pick itself.
        QCOMPARE(world.stored(u"Language"_s), u"TURKISH"_s);
        QCOMPARE(world.stored(u"DefaultTab"_s), u"0"_s);
    }

    // A change of language rewrites the count labels, so they must be filled with the counts of
    // that moment and not with zero or the text from the load.
    void countLabelsShowCurrentCountsAfterLanguageChange()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        contacts::ContactLists &lists = dlg.contactLists();
        // Four rows go into list 1 and are all checked, which gives the 4 expected in Label5.
        for (const QString &address : {u"a@example.org"_s, u"b@example.org"_s, u"c@example.org"_s, u"d@example.org"_s})
            lists.list(1).addRow({address});
        lists.checkAll();
        // The count for Label21 is a plain member of the dialog, set here to a number that differs
        // from the first, so that mixed-up labels would show.
        dlg.CheckIt = 12;
        pickLanguage(dlg, u"TURKISH"_s);
        QCOMPARE(caption(dlg, u"Label5"_s), u"Şu anda 4 adres işaretli."_s);
        QCOMPARE(caption(dlg, u"Label21"_s), u"Şu anda 12 adres işaretli."_s);
    }

    // A pack size is accepted if, without the blanks around it, it is a whole number that fits 16
    // bits, from -32768 to 32767. Zero and negative numbers pass too. So 32767 is stored, while
    // 32768, 12.5, words and an empty field are refused.
    void save_data()
    {
        QTest::addColumn<QString>("packSize");
        QTest::addColumn<QString>("stored");   // empty: refused, nothing written
        QTest::newRow("spaces around") << u" 25 "_s << u"25"_s;
        QTest::newRow("zero is stored") << u"0"_s << u"0"_s;
        QTest::newRow("negative is stored") << u"-3"_s << u"-3"_s;
        QTest::newRow("lowest") << u"-32768"_s << u"-32768"_s;
        QTest::newRow("highest") << u"32767"_s << u"32767"_s;
        QTest::newRow("too big") << u"32768"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("letters") << u"fifty"_s << QString();
        QTest::newRow("fraction") << u"12.5"_s << QString();
    }
    void save()
    {
        QFETCH(QString, packSize);
        QFETCH(QString, stored);
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        control<QLineEdit>(dlg, u"txtBCCEmail"_s)->setText(u"me@corvane.example.org"_s);
        control<QLineEdit>(dlg, u"txtPackSize"_s)->setText(packSize);
        // The other settings are changed along with the pack size, so a refused save can be seen
        // to write none of them and a good one to write them all.
        combo(dlg, u"cmbStartPage"_s)->setCurrentIndex(2);
        control<QCheckBox>(dlg, u"chkLogging"_s)->setChecked(true);

        control<QPushButton>(dlg, u"Command15"_s)->click();

        // An empty expectation stands for a refusal: one warning that names the pack size, and no
        // key in the store. The check must therefore come before the first write, or half of the
        // settings would be saved.
        if (stored.isEmpty()) {
            QCOMPARE(world.prompts.messages.size(), size_t(1));
            QCOMPARE(world.prompts.messages[0].icon, Icon::Exclamation);
            QCOMPARE(world.prompts.messages[0].title, u"Warning"_s);
            QVERIFY(world.prompts.messages[0].text.contains(u"pack size"_s));
            for (const QString &key :
                 {u"Language"_s, u"Logging"_s, u"DefaultEmail"_s, u"DefaultBCC"_s, u"DefaultTab"_s})
                QCOMPARE(world.stored(key), u"(missing)"_s);
            QCOMPARE(dlg.setDefaultEmail, QString());   // the working copy is untouched
            return;
        }
        QVERIFY(world.prompts.messages.empty());
        QCOMPARE(world.stored(u"Language"_s), u"ENGLISH"_s);
        QCOMPARE(world.stored(u"Logging"_s), u"Yes"_s);
        QCOMPARE(world.stored(u"DefaultEmail"_s), u"me@corvane.example.org"_s);
        // The number is stored without its blanks: " 25 " becomes 25.
        QCOMPARE(world.stored(u"DefaultBCC"_s), stored);
        QCOMPARE(world.stored(u"DefaultTab"_s), u"2"_s);

        dlgSend next(world.context);   // the next click's dialog opens with the saved values
        next.Form_Load();
        QCOMPARE(control<QTabWidget>(next, u"SSTab1"_s)->currentIndex(), 2);
        // The saved pack size and address come back as the starting values of the sending tab in a
        // new dialog. The address entered as DefaultEmail now takes the place of the sender's own
        // address seen with a fresh store.
        QCOMPARE(control<QLineEdit>(next, u"Text2"_s)->text(), stored);
        QCOMPARE(control<QLineEdit>(next, u"Text3"_s)->text(), u"me@corvane.example.org"_s);
        QVERIFY(control<QCheckBox>(next, u"chkLogging"_s)->isChecked());
    }

    // Only the exact word Yes switches logging on. The working copy keeps the text as it was
    // stored, so the check box and setLogging can differ in spelling.
    void lowerCaseYesLeavesLoggingOff()
    {
        DialogWorld world;
        QVERIFY(world.store(u"Logging"_s, u"yes"_s));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QVERIFY(!control<QCheckBox>(dlg, u"chkLogging"_s)->isChecked());
        QCOMPARE(dlg.setLogging, u"yes"_s);
    }

    // A switch of language reaches Qt's own texts (standard buttons, file dialogs) and keeps the
    // chosen start page; back in English, Qt's texts are English again.
    void languageSwitchReachesQtsOwnTextsAndKeepsTheStartPage()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        // Moved off entry 0, so that a list refilled by the switch and left at its first entry
        // would be noticed.
        combo(dlg, u"cmbStartPage"_s)->setCurrentIndex(2);
        // Builds a new button box at each call, because standard buttons take their texts when
        // they are made; a box kept from before the switch would prove nothing.
        const auto standardButtons = [] {
            QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
            return QStringList{box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text()};
        };
        QCOMPARE(standardButtons(), (QStringList{u"OK"_s, u"Cancel"_s}));

        pickLanguage(dlg, u"TURKISH"_s);
        QCOMPARE(standardButtons(), (QStringList{u"Tamam"_s, u"İptal"_s}));
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentIndex(), 2);
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentText(), u"Dış Kaynak ile Birleştirme"_s);

        pickLanguage(dlg, u"ENGLISH"_s);
        // Going back must remove Qt's Turkish texts again, not just load the English language
        // file.
        QCOMPARE(standardButtons(), (QStringList{u"OK"_s, u"Cancel"_s}));
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentText(), u"External Source Mail Merge"_s);
    }

    // Discarding puts the fields back to their stored or default values but leaves the language
    // alone: it took effect when it was picked. The pack size returns from 77 to 50 and logging to
    // off.
    void discardKeepsPickedLanguage()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        pickLanguage(dlg, u"TURKISH"_s);
        control<QLineEdit>(dlg, u"txtPackSize"_s)->setText(u"77"_s);
        control<QCheckBox>(dlg, u"chkLogging"_s)->setChecked(true);

        control<QPushButton>(dlg, u"Command16"_s)->click();

        QVERIFY(world.prompts.messages.empty());
        QCOMPARE(chosenLanguage(dlg), u"TURKISH"_s);
        QCOMPARE(tabCaptions(dlg).first(), u"Temel"_s);
        QCOMPARE(control<QLineEdit>(dlg, u"txtPackSize"_s)->text(), u"50"_s);
        QVERIFY(!control<QCheckBox>(dlg, u"chkLogging"_s)->isChecked());
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentIndex(), 0);
        // The picked language is in use but not saved, so a later dialog on this store would not
        // find it.
        QCOMPARE(world.stored(u"Language"_s), u"(missing)"_s);
    }

    void languageThatCannotBeLoadedKeepsTheCurrentOne()
    {
        DialogWorld world;
        // The entry is cut at the first dot and so reads PT, but loading PT looks for PT.lng. That
        // gives a language which is listed and yet cannot be loaded.
        QFile extra(QDir(world.languages()).filePath(u"Pt.Br.lng"_s));   // listed as PT; there is no PT.lng
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.close();
        dlgSend dlg(world.context);
        dlg.Form_Load();
        // A file whose name cannot be read is listed by its file's name.
        QCOMPARE(entries(combo(dlg, u"cmbLang"_s)), QStringList({u"English"_s, u"PT"_s, u"Türkçe"_s}));
        QCOMPARE(languageFiles(combo(dlg, u"cmbLang"_s)), QStringList({u"ENGLISH"_s, u"PT"_s, u"TURKISH"_s}));

        pickLanguage(dlg, u"PT"_s);

        QCOMPARE(world.prompts.messages.size(), size_t(1));
        QCOMPARE(world.prompts.messages[0].icon, Icon::Exclamation);
        QVERIFY(world.prompts.messages[0].text.contains(u"PT.lng"_s));
        // The failed pick is undone in the dialog's working copy, in the list and in the captions,
        // so that what is shown and what is in use still agree.
        QCOMPARE(dlg.setLanguage, u"ENGLISH"_s);
        QCOMPARE(chosenLanguage(dlg), u"ENGLISH"_s);
        QCOMPARE(tabCaptions(dlg).first(), u"Basic"_s);
        QCOMPARE(combo(dlg, u"cmbStartPage"_s)->currentIndex(), 0);   // nothing else changed
        // The loaded texts themselves must be the old ones too, since other windows read them from
        // the same place.
        QCOMPARE(language::LangText(language::Text::TabBasic), u"Basic"_s);
    }

    // A file that can be read but is incomplete is refused as a whole. Taking its few texts would
    // leave the dialog in a mix of two languages.
    void languageFileLackingTextsIsRefusedWhenPicked()
    {
        DialogWorld world;
        QFile half(QDir(world.languages()).filePath(u"HALF.lng"_s));
        QVERIFY(half.open(QIODevice::WriteOnly));
        // Holds texts 0, 1 and 2, so 3 is the first one missing and the number named in the
        // message.
        half.write("0=Half/0\r\n1=Basic\r\n2=Merge\r\n");
        half.close();
        dlgSend dlg(world.context);
        dlg.Form_Load();

        pickLanguage(dlg, u"HALF"_s);

        QCOMPARE(world.prompts.messages.size(), size_t(1));
        QVERIFY(world.prompts.messages[0].text.contains(u"HALF.lng lacks text 3"_s));
        QCOMPARE(dlg.setLanguage, u"ENGLISH"_s);
        QCOMPARE(chosenLanguage(dlg), u"ENGLISH"_s);
        QCOMPARE(language::LangText(language::Text::TabBasic), u"Basic"_s);
    }

    // The store may name a language whose file is not there. The dialog then opens in English, and
    // the list and the working copy both say so.
    void storedLanguageWithoutEntryFallsBackToEnglish()
    {
        DialogWorld world;
        QVERIFY(world.store(u"Language"_s, u"FRENCH"_s));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QCOMPARE(dlg.setLanguage, u"ENGLISH"_s);
        QCOMPARE(chosenLanguage(dlg), u"ENGLISH"_s);
    }

    // With a viewer command stored and the English help file in place, the link starts that
    // program at once and the chooser stays away.
    void helpLinkOpensTheCurrentLanguagesHelp()
    {
        DialogWorld world;
        QVERIFY(world.store(u"HelpViewer"_s, u"chm-viewer --single"_s));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        ChooserSeen seen;
        // Set up only to prove that no chooser opens; had one come up, Cancel would close it.
        inspectChooser(seen, false);

        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);

        QCOMPARE(world.starts.size(), 1);
        QCOMPARE(world.starts[0].program, u"chm-viewer"_s);
        QCOMPARE(world.starts[0].arguments,
                 QStringList({u"--single"_s, QDir(world.languages()).filePath(u"ENGLISH.chm"_s)}));
        QVERIFY(world.prompts.messages.empty());
        // No modal loop ran during the click, so the timer is still waiting. It is let run here,
        // while seen is alive, and finds no chooser.
        QCoreApplication::processEvents();
        QVERIFY(!seen.opened);
    }

    // If the help file of the current language is missing, the link offers the ones that are
    // there. The first is selected already, so OK alone opens it with the stored viewer.
    void helpLinkWithoutTheCurrentHelpOpensTheChooser()
    {
        DialogWorld world;
        // Removed from this test's language folder before the dialog looks for it.
        QVERIFY(QFile::remove(QDir(world.languages()).filePath(u"ENGLISH.chm"_s)));
        QVERIFY(world.store(u"HelpViewer"_s, u"chm-viewer"_s));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        ChooserSeen seen;
        inspectChooser(seen, true);

        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);

        QVERIFY(seen.opened);
        QCOMPARE(seen.title, u"Help"_s);
        QCOMPARE(seen.prompt, u"Select the help file to open:"_s);
        // The chooser lists bare file names, while the program started below gets the full path.
        QCOMPARE(seen.files, QStringList({u"TURKISH.chm"_s}));
        QCOMPARE(seen.selected, u"TURKISH.chm"_s);
        QVERIFY(seen.okEnabled);
        QCOMPARE(seen.ok, u"OK"_s);
        QCOMPARE(seen.cancel, u"Cancel"_s);
        QCOMPARE(world.starts.size(), 1);
        QCOMPARE(world.starts[0].program, u"chm-viewer"_s);
        QCOMPARE(world.starts[0].arguments, QStringList({QDir(world.languages()).filePath(u"TURKISH.chm"_s)}));
        QVERIFY(world.prompts.messages.empty());
    }

    // The file keeps its language but changes its case. It must still be found, and be handed over
    // in the spelling on disk, which a viewer needs on a file system that heeds case.
    void helpIsFoundWithoutRegardToCase()
    {
        DialogWorld world;
        const QDir languages(world.languages());
        QVERIFY(QFile::rename(languages.filePath(u"ENGLISH.chm"_s), languages.filePath(u"english.CHM"_s)));
        QVERIFY(world.store(u"HelpViewer"_s, u"chm-viewer"_s));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);
        QCOMPARE(world.starts.size(), 1);
        QCOMPARE(world.starts[0].arguments.last(), languages.filePath(u"english.CHM"_s));
    }

    void helpLinkShowsTheHelpInTheBuiltInWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("words");
        QTest::newRow("English") << u"ENGLISH"_s << u"Corvane Mass Mailer Help"_s
                                 << u"sends the message you have composed"_s;
        QTest::newRow("Turkish") << u"TURKISH"_s << u"Corvane Mass Mailer Yardım"_s << u"yazdığınız iletiyi"_s;
    }
    void helpLinkShowsTheHelpInTheBuiltInWindow()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, words);
        // Without the setting the command is empty, which selects the built-in window.
        DialogWorld world;   // no HelpViewer setting
        QVERIFY(world.store(u"Language"_s, language));
        dlgSend dlg(world.context);
        dlg.Form_Load();

        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);
        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);   // the same window again

        // The window is a child of the dialog and is used again for the second click, so the
        // search finds one and not two.
        const QList<dialog::HelpWindow *> windows = dlg.findChildren<dialog::HelpWindow *>();
        QCOMPARE(windows.size(), 1);
        QVERIFY(windows[0]->isVisible());
        // Though it has the dialog as parent, it must be a window of its own and not be drawn
        // inside the dialog.
        QVERIFY(windows[0]->isWindow());
        QCOMPARE(windows[0]->windowTitle(), title);
        QVERIFY(windows[0]->findChild<QTextBrowser *>(u"brwPage"_s)->toPlainText().contains(words));
        QVERIFY(world.starts.isEmpty());
        QVERIFY(world.prompts.messages.empty());
    }

    // A help file that cannot be read brings a message and then the chooser. Since the chooser's
    // first entry is the same damaged file, OK brings the message a second time, which makes two.
    // Once the file is gone, the next click goes to the chooser and opens the Turkish help.
    void damagedHelpIsSaidAndTheChooserOpensAnother()
    {
        DialogWorld world;
        QFile damaged(QDir(world.languages()).filePath(u"ENGLISH.chm"_s));
        // Overwrites the help file with plain text, so it is still found by name but fails when
        // opened.
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a help file");
        damaged.close();
        dlgSend dlg(world.context);
        dlg.Form_Load();
        ChooserSeen seen;
        inspectChooser(seen, true);   // OK on the first entry, ENGLISH.chm: damaged too

        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);

        QVERIFY(seen.opened);
        QCOMPARE(world.prompts.messages.size(), size_t(2));
        QVERIFY(world.prompts.messages[0].text.contains(u"not a compiled help file"_s));
        QVERIFY(world.prompts.messages[0].text.contains(damaged.fileName()));
        // A file that fails to open must leave no empty help window behind.
        QVERIFY(dlg.findChildren<dialog::HelpWindow *>().isEmpty());

        QVERIFY(QFile::remove(damaged.fileName()));
        // A new record, because the first one already has its flag set and its file list filled.
        ChooserSeen again;
        inspectChooser(again, true);   // now only TURKISH.chm is there
        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);
        QCOMPARE(again.selected, u"TURKISH.chm"_s);
        QCOMPARE(dlg.findChild<dialog::HelpWindow *>()->windowTitle(), u"Corvane Mass Mailer Yardım"_s);
    }

    void viewerThatCannotStartIsSaid()
    {
        DialogWorld world;
        QVERIFY(world.store(u"HelpViewer"_s, u"chm-viewer"_s));
        // The start is still recorded but reported as failed, so the number of attempts can be
        // counted.
        world.processStarts = false;
        dlgSend dlg(world.context);
        dlg.Form_Load();
        ChooserSeen seen;
        inspectChooser(seen, true);

        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);

        // The link says so, then offers the chooser, whose OK says so again.
        QVERIFY(seen.opened);
        QCOMPARE(world.starts.size(), 2);
        QCOMPARE(world.prompts.messages.size(), size_t(2));
        for (const ScriptedPrompts::Message &message : world.prompts.messages) {
            QCOMPARE(message.icon, Icon::Exclamation);
            QVERIFY(message.text.contains(u"could not be started"_s));
        }
    }

    void chooserWithoutHelpFilesOffersOnlyCancel()
    {
        // With both help files removed the chooser still opens, but with an empty list and OK
        // disabled.
        DialogWorld world;
        for (const QString &name : {u"ENGLISH.chm"_s, u"TURKISH.chm"_s})
            QVERIFY(QFile::remove(QDir(world.languages()).filePath(name)));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        ChooserSeen seen;
        // OK is asked for but disabled, so the helper presses Cancel, and no program is started.
        inspectChooser(seen, true);

        QTest::mouseClick(control(dlg, u"Label25"_s), Qt::LeftButton);

        QVERIFY(seen.opened);
        QVERIFY(seen.files.isEmpty());
        QVERIFY(!seen.okEnabled);
        QVERIFY(world.starts.isEmpty());
    }

    // The maker's address and notice can be replaced through the store. The notice is shown with a
    // blank and more text after it, and a click on the address opens it just as stored.
    void webLinkOpensTheMakersAddress()
    {
        DialogWorld world;
        QVERIFY(world.store(u"MakerWebAddress"_s, u"https://mailer.example.net/start"_s));
        QVERIFY(world.store(u"MakerNotice"_s, u"Example Mail Tools 2004-"_s));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QCOMPARE(caption(dlg, u"Label7"_s), u"https://mailer.example.net/start"_s);
        QVERIFY(caption(dlg, u"Label6"_s).startsWith(u"Example Mail Tools 2004- "_s));

        QTest::mouseClick(control(dlg, u"Label7"_s), Qt::LeftButton);
        QCOMPARE(world.openedUrls, QList<QUrl>({QUrl(u"https://mailer.example.net/start"_s)}));
        QVERIFY(world.prompts.messages.empty());

        // From here on opening fails, which must be told to the user with the address in the
        // message, so that it can be typed in by hand.
        world.urlOpens = false;
        QTest::mouseClick(control(dlg, u"Label7"_s), Qt::LeftButton);
        QCOMPARE(world.prompts.messages.size(), size_t(1));
        QCOMPARE(world.prompts.messages[0].icon, Icon::Exclamation);
        QVERIFY(world.prompts.messages[0].text.contains(u"https://mailer.example.net/start"_s));
    }

    // Runs in both languages because the lengths of the texts decide how small the layout can get.
    void fitsA1024By768Screen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << u"ENGLISH"_s;
        QTest::newRow("Turkish") << u"TURKISH"_s;
    }
    void fitsA1024By768Screen()
    {
        QFETCH(QString, language);
        DialogWorld world;
        QVERIFY(world.store(u"Language"_s, language));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        // The layout's own minimum is checked as well as the size on opening: a dialog can open
        // small enough and still be forced larger by its contents. On failure the measured size is
        // printed.
        const QSize least = dlg.minimumSizeHint();
        QVERIFY2(least.width() <= 1000 && least.height() <= 700,   // room for the frame and a panel
                 qPrintable(u"%1 x %2"_s.arg(least.width()).arg(least.height())));
        QVERIFY(dlg.width() <= 1000 && dlg.height() <= 700);
    }
};

QTEST_MAIN(tst_dlgSend)
#include "tst_dlgSend.moc"
