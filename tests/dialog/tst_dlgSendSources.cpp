#include "DialogWorld.h"
#include "dialog/FittedListView.h"
#include "dialog/dlgSend.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

using namespace Qt::StringLiterals;
using dialog::dlgSend;

namespace {

// A file made by the build: the test workbooks and Monitor.mdb.
QString fixture(const QString &name)
{
    // QStringLiteral needs a string literal, so the build has to define SOURCES_FIXTURES with its
    // quotes.
    return QDir(QStringLiteral(SOURCES_FIXTURES)).filePath(name);
}

// 46 bytes repeated 200 times make a file of 9200 bytes, so a reader has to refuse it for its
// content and not because it is empty.
const QByteArray notAWorkbook = QByteArray("These bytes are no workbook and no database.\r\n").repeated(200);

// A loaded and shown sending dialog on the external-source tab. Its program folder also holds
// the helper program that reads workbooks and databases. The helpers act on the controls as a
// user does and read what the controls show.
struct SourcesDialog {
    // The order of the members matters: the dialog is built from the world's context and the
    // helper is copied into the world's folder, so the world comes first. It is also destroyed
    // last, after the dialog that uses it.
    DialogWorld world;
    dlgSend dlg{world.context};
    // QFile::copy keeps the permissions, so the copy stays executable. A failed copy is just a
    // false here; tests that read workbooks or databases check it first, so they fail on the cause
    // and not on a later empty list.
    const bool helperCopied = QFile::copy(QStringLiteral(MM_PROGRAM_DIR "/mm_source_reader"),
                                          world.root.filePath(u"program/mm_source_reader"_s));

    SourcesDialog()
    {
        dlg.Form_Load();
        // Pages count from 0, so this is the third tab.
        get<QTabWidget>(u"SSTab1"_s)->setCurrentIndex(2);
        // A child widget counts as visible only while its window is shown, and several tests ask
        // isVisible for the panels.
        dlg.show();
    }

    // Finds a control by type and object name. A missing control, or one of another type, ends the
    // program with its name: QVERIFY cannot be used in a function that returns a value, and a null
    // pointer would crash without a hint.
    template <typename Control = QWidget>
    Control *get(const QString &name) const
    {
        auto *found = dlg.findChild<Control *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    // Replaces a file of the same name but does not make folders, so a test that wants a
    // sub-folder creates it beforehand. The file is closed on return, so the dialog reads it
    // complete. The returned path is the one to hand to browse and to compare with the file box.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QString path = world.root.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The user presses a Browse button and picks `path` in the open-file dialog.
    void browse(const QString &button, const QString &path)
    {
        // Replaces whatever answers were left, so each Browse gets exactly this one. An empty path
        // stands for a cancelled question.
        world.prompts.fileNames = QStringList{path};
        get<QPushButton>(button)->click();
    }

    // The user picks the entry `text` of a drop-down list that reacts to the pick.
    bool pick(const QString &list, const QString &text)
    {
        auto *box = get<QComboBox>(list);
        // An entry that is not in the list gives -1, and the false that follows lets the caller's
        // QVERIFY fail at the line that asked for it.
        const int index = box->findText(text);
        if (index < 0)
            return false;
        box->setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand. It also goes out when the entry was already the current one, as it does
        // when a user picks the same entry again.
        emit box->activated(index);
        return true;
    }

    // The user chooses the e-mail field and selects merge fields.
    bool choose(const QString &emailList, const QString &email, const QString &fieldList, const QStringList &fields)
    {
        auto *box = get<QComboBox>(emailList);
        // An unknown name gives index -1 and clears the choice; the return value at the end
        // reports that.
        box->setCurrentIndex(box->findText(email));
        auto *list = get<QListWidget>(fieldList);
        for (const QString &name : fields) {
            const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
            // A name found twice is refused just like a missing one, since it would be unclear
            // which field the test means.
            if (found.size() != 1)
                return false;
            // Adds to the selection; fields selected before are not unselected here.
            found.first()->setSelected(true);
        }
        return box->currentIndex() >= 0;
    }

    // The activity log's lines, without the empty last one.
    QStringList logLines() const
    {
        // If the log cannot be opened, for instance because nothing was written yet, the result is
        // an empty list, the same as for an empty log.
        QFile file(world.log.path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_s);
        // Each line ends with CR LF, so "a\r\nb\r\n" splits into "a", "b" and an empty string, and
        // the last one goes.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Reads a drop-down list or a list box, whichever has the name, so tests compare both kinds in
    // the same way.
    QStringList entries(const QString &name) const
    {
        QStringList texts;
        // findChild and not get, because a name that is no drop-down list is normal here, and get
        // would end the program.
        if (auto *box = dlg.findChild<QComboBox *>(name)) {
            for (int i = 0; i < box->count(); ++i)
                texts.append(box->itemText(i));
            return texts;
        }
        for (const QListWidgetItem *item : listItems(name))
            texts.append(item->text());
        return texts;
    }

    // Gives the names in the order of the list, not in the order they were selected.
    QStringList selected(const QString &name) const
    {
        QStringList texts;
        for (const QListWidgetItem *item : listItems(name)) {
            if (item->isSelected())
                texts.append(item->text());
        }
        return texts;
    }

    // The items belong to the list widget, so the pointers are good until the dialog next rebuilds
    // that list.
    QList<QListWidgetItem *> listItems(const QString &name) const
    {
        auto *list = get<QListWidget>(name);
        QList<QListWidgetItem *> items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->item(i));
        return items;
    }

    // Tries a text box first and then a label, so file boxes and the counter Label21 are read by
    // the same call.
    QString text(const QString &name) const
    {
        if (auto *box = dlg.findChild<QLineEdit *>(name))
            return box->text();
        return get<QLabel>(name)->text();
    }

    // The merge result list as lvwResult shows it.
    QAbstractItemModel *result() const { return get<QTreeView>(u"lvwResult"_s)->model(); }

    // Before the first import the model has no columns and this is an empty list, which is how
    // tests see that a refused import did nothing.
    QStringList headers() const
    {
        QStringList texts;
        for (int column = 0; column < result()->columnCount(); ++column)
            texts.append(result()->headerData(column, Qt::Horizontal).toString());
        return texts;
    }

    // Takes the shown text of each cell, so a missing value and an empty one both compare equal to
    // an empty string.
    QList<QStringList> rows() const
    {
        QList<QStringList> texts;
        for (int row = 0; row < result()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < result()->columnCount(); ++column)
                cells.append(result()->index(row, column).data().toString());
            texts.append(cells);
        }
        return texts;
    }

    // The numbers of the checked rows.
    QList<int> ticked() const
    {
        QList<int> numbers;
        for (int row = 0; row < result()->rowCount(); ++row) {
            // The check box sits in column 0, so the state is asked there and not for the whole
            // row.
            if (result()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                numbers.append(row);
        }
        return numbers;
    }

    // The user ticks or unticks a row's check box (the space bar on the current row).
    void toggle(int row)
    {
        auto *view = get<QTreeView>(u"lvwResult"_s);
        // The space bar acts on the current row, so the row is made current first. The key flips
        // the box: a second call with the same row takes the tick away.
        view->setCurrentIndex(result()->index(row, 0));
        QTest::keyClick(view, Qt::Key_Space);
    }

    // Every box shown so far, one line each: icon, title and text.
    QString said() const
    {
        QStringList lines;
        for (const ScriptedPrompts::Message &message : world.prompts.messages) {
            // "!" stands for the exclamation icon and "-" for any other one, as in
            // "!|Warning|Please select the e-mail field first.". The three texts are filled in
            // with one call to arg, so a percent sign inside a message is not taken for a
            // placeholder.
            lines.append(u"%1|%2|%3"_s.arg(message.icon == dialog::Icon::Exclamation ? u"!"_s : u"-"_s, message.title,
                                           message.text));
        }
        // With no box shown the result is an empty string, so comparing with QString() means that
        // nothing was said. Boxes stay in the list until a test clears it.
        return lines.join(u'\n');
    }
};

// The full text of Label21 when no row is ticked; checkedText gives the same sentence for other
// counts.
const QString checked0 = u"Currently 0 addresses checked."_s;

QString checkedText(int count)
{
    return u"Currently %1 addresses checked."_s.arg(count);
}

}   // namespace

class tst_dlgSendSources : public QObject
{
    Q_OBJECT

private slots:
    void sourceTypeShowsItsPanel_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("panel");
        QTest::newRow("Excel") << u"Microsoft Excel"_s << u"picExcel"_s;
        QTest::newRow("Access") << u"Microsoft Access"_s << u"picAccess"_s;
        QTest::newRow("delimited text") << u"Delimited Text File"_s << u"picCSV"_s;
    }
    void sourceTypeShowsItsPanel()
    {
        QFETCH(QString, type);
        QFETCH(QString, panel);
        SourcesDialog s;
        // Before anything is picked, the Excel panel is the one in view.
        QVERIFY(s.get(u"picExcel"_s)->isVisible());
        // Every case is reached from each of the three types, its own included, so a panel left
        // over from an earlier choice would be found.
        for (const QString &first : {u"Delimited Text File"_s, u"Microsoft Excel"_s, u"Microsoft Access"_s}) {
            QVERIFY(s.pick(u"cmbType"_s, first));
            QVERIFY(s.pick(u"cmbType"_s, type));
            // Compares both ways: the panel of the picked type has to be visible and the other two
            // hidden.
            for (const QString &each : {u"picExcel"_s, u"picAccess"_s, u"picCSV"_s})
                QVERIFY2(s.get(each)->isVisible() == (each == panel), qPrintable(first + u" then "_s + each));
        }
    }

    // The filter is compared as a whole string, so the order of its parts counts too; the specific
    // file types come before All Files.
    void browseOffersTheFileTypesOfItsPanel_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fileBox");
        QTest::addColumn<QString>("filter");
        QTest::newRow("Excel") << u"btnBrowseExcel"_s << u"txtExcel"_s
                               << u"Excel Files (*.xls *.xlsx *.xlsm *.ods);;All Files (*)"_s;
        QTest::newRow("Access") << u"btnBrowseAccess"_s << u"txtAccess"_s
                                << u"Access Databases (*.mdb *.accdb);;All Files (*)"_s;
        QTest::newRow("delimited text") << u"btnBrowseCSV"_s << u"txtCSVFile"_s
                                        << u"CSV Files (*.csv);;Text Files (*.txt);;All Files (*)"_s;
    }
    void browseOffersTheFileTypesOfItsPanel()
    {
        QFETCH(QString, button);
        QFETCH(QString, fileBox);
        QFETCH(QString, filter);
        SourcesDialog s;
        // The panel of the button need not be in front, because click works on a hidden button as
        // long as it is enabled.
        s.browse(button, QString());   // cancelled
        QCOMPARE(s.world.prompts.fileQuestions.size(), size_t(1));
        QCOMPARE(s.world.prompts.fileQuestions.front().filter, filter);
        QCOMPARE(s.text(fileBox), QString());
        // Nothing may change when the question is cancelled; the connection string would otherwise
        // name a database nobody chose.
        QCOMPARE(s.dlg.ConnStr, QString());
        QCOMPARE(s.said(), QString());
    }

    // One dialog goes through import, ticks, a second import, a new separator and a new source
    // type. Each stage starts from the state the one before it left, so the steps cannot be moved
    // around freely.
    void csvImportChecksAndRefusal()
    {
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        const QString path = s.writeFile(u"people.csv"_s,
                                         "Name,Email,City\r\n"
                                         "Ann,ann@example.org,Oslo\r\n"
                                         "Bob, bob@example.org ,Bergen\n"
                                         "Nobody,not an address,Nowhere\r\n"
                                         "\r\n"
                                         "Cem,cem@example.org\r\n");
        s.browse(u"btnBrowseCSV"_s, path);
        QCOMPARE(s.said(), QString());
        QCOMPARE(s.text(u"txtCSVFile"_s), path);
        const QStringList fields{u"Name"_s, u"Email"_s, u"City"_s};
        QCOMPARE(s.entries(u"lstCSVFields"_s), fields);
        QCOMPARE(s.entries(u"ddCSVEmail"_s), fields);
        QCOMPARE(s.get<QComboBox>(u"ddCSVEmail"_s)->currentText(), u"Email"_s);   // named as an address

        // The e-mail field selected as well becomes column 1 only, and is no longer selected.
        QVERIFY(s.choose(u"ddCSVEmail"_s, u"Email"_s, u"lstCSVFields"_s, fields));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        QVERIFY2(s.said().startsWith(u"!|Warning|3 records were listed; 1 were left out:"_s), qPrintable(s.said()));
        s.world.prompts.messages.clear();
        // The e-mail field always moves to the first column here; the other fields follow in the
        // order of the file.
        QCOMPARE(s.headers(), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
        // Bob's address has lost its spaces, and Cem's missing city is an empty cell, not a
        // shorter row.
        const QList<QStringList> rows{{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s},
                                      {u"bob@example.org"_s, u"Bob"_s, u"Bergen"_s},
                                      {u"cem@example.org"_s, u"Cem"_s, u""_s}};
        QCOMPARE(s.rows(), rows);
        QCOMPARE(s.selected(u"lstCSVFields"_s), (QStringList{u"Name"_s, u"City"_s}));
        QCOMPARE(s.ticked(), QList<int>());
        // Each listed row carries an icon next to its address.
        for (int row = 0; row < 3; ++row)
            QVERIFY(!s.result()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(s.text(u"Label21"_s), checked0);

        // Ticks, and the two buttons whatever the ticks were.
        s.toggle(0);
        s.toggle(2);
        QCOMPARE(s.ticked(), (QList<int>{0, 2}));
        QCOMPARE(s.text(u"Label21"_s), checkedText(2));
        // CheckIt holds the same count as the label. QCOMPARE wants equal types on both sides,
        // hence the qint16 around the number.
        QCOMPARE(s.dlg.CheckIt, qint16(2));
        s.toggle(0);
        QCOMPARE(s.text(u"Label21"_s), checkedText(1));
        // Row 2 is still ticked at this point. The count has to become 3, the number of rows, and
        // not 1 + 3 = 4.
        s.get<QPushButton>(u"Command13"_s)->click();
        QCOMPARE(s.ticked(), (QList<int>{0, 1, 2}));
        QCOMPARE(s.text(u"Label21"_s), checkedText(3));
        QCOMPARE(s.dlg.CheckIt, qint16(3));
        // Pressing it again with everything ticked must not count the rows twice.
        s.get<QPushButton>(u"Command13"_s)->click();
        QCOMPARE(s.text(u"Label21"_s), checkedText(3));
        // Unticks every row and sets both counters back to 0.
        s.get<QPushButton>(u"Command14"_s)->click();
        QCOMPARE(s.ticked(), QList<int>());
        QCOMPARE(s.text(u"Label21"_s), checked0);
        QCOMPARE(s.dlg.CheckIt, qint16(0));

        // A second import replaces the rows and leaves none ticked.
        s.toggle(1);
        // Row 1 is ticked when the second import starts, so a tick or a count carried over to the
        // new rows would show up below.
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        s.world.prompts.messages.clear();   // the same report of line 4 again
        QCOMPARE(s.rows(), rows);
        QCOMPARE(s.ticked(), QList<int>());
        QCOMPARE(s.text(u"Label21"_s), checked0);
        QCOMPARE(s.dlg.CheckIt, qint16(0));

        // A new separator rebuilds the lists without a choice: Import is refused, nothing changes.
        s.toggle(0);
        s.toggle(2);
        // Changing the text is enough to rebuild the lists; no button is pressed.
        s.get<QLineEdit>(u"txtSeperator"_s)->setText(u";"_s);
        // The header holds no semicolon, so the whole line becomes one field.
        QCOMPARE(s.entries(u"ddCSVEmail"_s), QStringList{u"Name,Email,City"_s});
        QCOMPARE(s.get<QComboBox>(u"ddCSVEmail"_s)->currentIndex(), -1);
        // The e-mail field is checked before the result list is touched, so the old columns, rows,
        // ticks and counters are all still there after the refusal.
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        QCOMPARE(s.said(), u"!|Warning|Please select the e-mail field first."_s);
        QCOMPARE(s.headers(), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
        QCOMPARE(s.rows(), rows);
        QCOMPARE(s.ticked(), (QList<int>{0, 2}));
        QCOMPARE(s.text(u"Label21"_s), checkedText(2));
        QCOMPARE(s.dlg.CheckIt, qint16(2));

        // Picking the same type again keeps the list; another source type clears it, so no row
        // of this file is sent by the other format's button.
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        QCOMPARE(s.rows(), rows);
        QVERIFY(s.pick(u"cmbType"_s, u"Microsoft Excel"_s));
        QCOMPARE(s.rows(), QList<QStringList>());
        QCOMPARE(s.text(u"Label21"_s), checked0);
        QCOMPARE(s.dlg.CheckIt, qint16(0));
    }

    // The e-mail field is taken by its name when exactly one field is named as an address.
    void emailFieldIsChosenByItsName_data()
    {
        // An empty second column means that no field may be chosen; the user then has to do it.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("EMail") << QByteArray("Name,EMail,City") << u"EMail"_s;
        QTest::newRow("spaces, dashes and case") << QByteArray("Name,e-mail address") << u"e-mail address"_s;
        // This header has a semicolon between its fields, which makes the test set that separator.
        QTest::newRow("Mail") << QByteArray("Mail;Name") << u"Mail"_s;
        QTest::newRow("French") << QByteArray("Nom,Courriel") << u"Courriel"_s;
        QTest::newRow("Turkish") << QByteArray("Ad,E-Posta") << u"E-Posta"_s;
        // With two candidates the dialog must not guess, not even the first one.
        QTest::newRow("two named so: none") << QByteArray("Email,Mail") << QString();
        QTest::newRow("none named so") << QByteArray("Name,Address") << QString();
        // The whole name has to match: Email2 and Graph_EMail contain the word but do not count.
        QTest::newRow("only part of the name") << QByteArray("Name,Email2,Graph_EMail") << QString();
    }
    void emailFieldIsChosenByItsName()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, chosen);
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        // Set before Browse, so the header is split in the right way the first time the lists are
        // filled.
        if (header.contains(';'))
            s.get<QLineEdit>(u"txtSeperator"_s)->setText(u";"_s);
        // A header without any record is enough to fill the field lists.
        s.browse(u"btnBrowseCSV"_s, s.writeFile(u"list.csv"_s, header + "\r\n"));
        // A drop-down list without a choice has an empty current text, which is what the cases
        // with no expected name compare with.
        QCOMPARE(s.get<QComboBox>(u"ddCSVEmail"_s)->currentText(), chosen);
        // The rule picks the e-mail field alone; no merge field gets selected along with it.
        QCOMPARE(s.selected(u"lstCSVFields"_s), QStringList());
    }

    // All fields selects every field for the merge but the address; another file keeps the
    // choices where it has fields of the same names.
    void allFieldsAndChoicesKeptForAnotherFile()
    {
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        s.browse(u"btnBrowseCSV"_s,
                 s.writeFile(u"first.csv"_s, "Name,E-Mail Address,City,Phone\r\nAnn,ann@example.org,Oslo,1\r\n"));
        s.get<QPushButton>(u"btnCSVAllFields"_s)->click();
        // "E-Mail Address" was chosen by its name and is therefore left out; the other three
        // fields are selected.
        QCOMPARE(s.selected(u"lstCSVFields"_s), (QStringList{u"Name"_s, u"City"_s, u"Phone"_s}));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        QCOMPARE(s.said(), QString());
        QCOMPARE(s.headers(), (QStringList{u"E-Mail Address"_s, u"Name"_s, u"City"_s, u"Phone"_s}));

        // Phone is unselected so that what is kept for the next file is the user's own selection,
        // not simply all fields.
        s.get<QListWidget>(u"lstCSVFields"_s)->findItems(u"Phone"_s, Qt::MatchExactly).first()->setSelected(false);
        s.get<QComboBox>(u"ddCSVEmail"_s)->setCurrentIndex(0);   // the user's own choice: Name
        s.browse(u"btnBrowseCSV"_s,
                 s.writeFile(u"second.csv"_s, "City,Zip,Name,Email\r\nRome,1,Bob,bob@example.org\r\n"));
        QCOMPARE(s.entries(u"lstCSVFields"_s), (QStringList{u"City"_s, u"Zip"_s, u"Name"_s, u"Email"_s}));
        // City and Name were selected before and exist in the new file. Zip and Email are new and
        // stay unselected, and the order is that of the new file.
        QCOMPARE(s.selected(u"lstCSVFields"_s), (QStringList{u"City"_s, u"Name"_s}));
        QCOMPARE(s.get<QComboBox>(u"ddCSVEmail"_s)->currentText(), u"Name"_s);   // kept over the name rule

        // A file without those fields: the address field by its name, no merge field.
        s.browse(u"btnBrowseCSV"_s, s.writeFile(u"third.csv"_s, "Mail,Town\r\ncem@example.org,Izmir\r\n"));
        QCOMPARE(s.get<QComboBox>(u"ddCSVEmail"_s)->currentText(), u"Mail"_s);
        QCOMPARE(s.selected(u"lstCSVFields"_s), QStringList());
        s.get<QPushButton>(u"btnCSVAllFields"_s)->click();
        // Mail has become the address field, so All fields leaves it out and selects Town.
        QCOMPARE(s.selected(u"lstCSVFields"_s), QStringList{u"Town"_s});
    }

    // A workbook panel keeps the choices over another workbook, whose fields come with its sheet.
    void anotherWorkbookKeepsTheChoices()
    {
        SourcesDialog s;
        QVERIFY(s.helperCopied);
        s.browse(u"btnBrowseExcel"_s, fixture(u"contacts.xls"_s));
        QVERIFY(s.pick(u"ddSheets"_s, u"Contacts"_s));
        // City is selected and Name is not, so the later checks can tell a kept choice from All
        // fields.
        QVERIFY(s.choose(u"ddEmails"_s, u"Email"_s, u"lstColumns"_s, {u"City"_s}));
        s.browse(u"btnBrowseExcel"_s, fixture(u"contacts.ods"_s));
        // Between Browse and the choice of a sheet there are no fields at all, so the choices must
        // be remembered apart from the lists that showed them.
        QCOMPARE(s.entries(u"lstColumns"_s), QStringList());
        QVERIFY(s.pick(u"ddSheets"_s, u"Contacts"_s));
        QCOMPARE(s.get<QComboBox>(u"ddEmails"_s)->currentText(), u"Email"_s);
        QCOMPARE(s.selected(u"lstColumns"_s), QStringList{u"City"_s});
        s.get<QPushButton>(u"cmdAllFields"_s)->click();
        // Email is the chosen address field here, so the button selects the other two.
        QCOMPARE(s.selected(u"lstColumns"_s), (QStringList{u"Name"_s, u"City"_s}));
        s.get<QPushButton>(u"cmdImport"_s)->click();
        QCOMPARE(s.headers(), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
    }

    void separatorLabelsRebuildTheFields()
    {
        SourcesDialog s;
        s.browse(u"btnBrowseCSV"_s, s.writeFile(u"tabs.txt"_s, "Name\tEmail\tCity\nAnn\tann@example.org\tOslo\n"));
        // The separator in force at the start does not split at tabs, so the whole header is a
        // single field.
        QCOMPARE(s.entries(u"lstCSVFields"_s), QStringList{u"Name\tEmail\tCity"_s});

        // The separator shortcuts are labels and have no click method, so they need a real mouse
        // event.
        QTest::mouseClick(s.get(u"llbTab"_s), Qt::LeftButton);
        // The box shows the name in braces, since a tab character itself could not be seen in it.
        QCOMPARE(s.text(u"txtSeperator"_s), u"{TAB}"_s);
        QCOMPARE(s.entries(u"lstCSVFields"_s), (QStringList{u"Name"_s, u"Email"_s, u"City"_s}));
        QCOMPARE(s.entries(u"ddCSVEmail"_s), (QStringList{u"Name"_s, u"Email"_s, u"City"_s}));
        QVERIFY(s.choose(u"ddCSVEmail"_s, u"Email"_s, u"lstCSVFields"_s, {u"City"_s}));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        // Name was not selected and is missing from the row; the address comes first although it
        // is the second field of the file.
        QCOMPARE(s.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"Oslo"_s}}));

        // The header line does not contain this separator, so it falls back to one field, and no
        // message appears.
        QTest::mouseClick(s.get(u"Label13"_s), Qt::LeftButton);
        QCOMPARE(s.text(u"txtSeperator"_s), u"{CR}"_s);
        QCOMPARE(s.entries(u"lstCSVFields"_s), QStringList{u"Name\tEmail\tCity"_s});
        QCOMPARE(s.said(), QString());
    }

    void unreadableTextFileLeavesThePanel_data()
    {
        // A case with `exists` false is never written, so its bytes are not used.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << false << QByteArray() << u"could not be opened"_s;
        QTest::newRow("empty") << true << QByteArray() << u"is empty"_s;
        // The length of 13 is given because the text contains a zero byte: 10 characters of header
        // and 3 control bytes. Without it the array would end at the zero byte and be an ordinary
        // header.
        QTest::newRow("binary") << true << QByteArray("Name,Email\0\x01\x02", 13) << u"binary"_s;
    }
    void unreadableTextFileLeavesThePanel()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        SourcesDialog s;
        const QString good = s.writeFile(u"good.csv"_s, "Name,Email\r\n");
        // A good file goes first, so there is a path and a field list that the bad one could
        // spoil.
        s.browse(u"btnBrowseCSV"_s, good);
        const QString bad = exists ? s.writeFile(u"bad.csv"_s, bytes) : s.world.root.filePath(u"gone.csv"_s);
        s.browse(u"btnBrowseCSV"_s, bad);
        QCOMPARE(s.world.prompts.messages.size(), size_t(1));
        QCOMPARE(s.world.prompts.messages.front().title, u"Warning"_s);
        QVERIFY2(s.said().contains(reason), qPrintable(s.said()));
        // A text file that cannot be read does not replace the one in use: the box and the fields
        // still belong to the good file.
        QCOMPARE(s.text(u"txtCSVFile"_s), good);
        QCOMPARE(s.entries(u"lstCSVFields"_s), (QStringList{u"Name"_s, u"Email"_s}));
        QVERIFY(s.dlg.isVisible());
    }

    // The four files must give the same sheets, fields and rows, so the test has one set of
    // expected values for all formats.
    void workbookSheetsFieldsAndImport_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls") << u"contacts.xls"_s;
        QTest::newRow("xlsx") << u"contacts.xlsx"_s;
        QTest::newRow("xlsx with shared strings") << u"contacts-shared.xlsx"_s;
        QTest::newRow("ods") << u"contacts.ods"_s;
    }

    void workbookSheetsFieldsAndImport()
    {
        QFETCH(QString, file);
        SourcesDialog s;
        QVERIFY(s.helperCopied);
        s.browse(u"btnBrowseExcel"_s, fixture(file));
        QCOMPARE(s.said(), QString());
        QCOMPARE(s.text(u"txtExcel"_s), fixture(file));
        // The names come in the order of the workbook, with spaces, brackets and Turkish letters
        // intact, and the empty sheet is listed too.
        QCOMPARE(s.entries(u"ddSheets"_s), (QStringList{u"Contacts"_s, u"Sheet 2 (empty)"_s, u"Üçüncü"_s}));
        // No sheet is chosen for the user, so the field list is empty as well.
        QCOMPARE(s.get<QComboBox>(u"ddSheets"_s)->currentIndex(), -1);
        QCOMPARE(s.entries(u"lstColumns"_s), QStringList());

        // Goes to the one-field sheet first, so that moving on to Contacts shows whether the
        // e-mail choice outlives a change of sheet.
        QVERIFY(s.pick(u"ddSheets"_s, u"Üçüncü"_s));
        QCOMPARE(s.entries(u"lstColumns"_s), QStringList{u"Email"_s});
        QVERIFY(s.pick(u"ddSheets"_s, u"Contacts"_s));
        const QStringList fields{u"Email"_s, u"Name"_s, u"City"_s};
        QCOMPARE(s.entries(u"lstColumns"_s), fields);
        QCOMPARE(s.entries(u"ddEmails"_s), fields);
        QCOMPARE(s.get<QComboBox>(u"ddEmails"_s)->currentText(), u"Email"_s);   // kept from the other sheet

        s.get<QComboBox>(u"ddEmails"_s)->setCurrentIndex(-1);   // no e-mail field chosen
        s.get<QPushButton>(u"cmdImport"_s)->click();
        QCOMPARE(s.said(), u"!|Warning|Please select the e-mail field first."_s);
        // A refused import must not even set up the columns.
        QCOMPARE(s.headers(), QStringList());
        s.world.prompts.messages.clear();

        QVERIFY(s.choose(u"ddEmails"_s, u"Email"_s, u"lstColumns"_s, {u"City"_s}));
        s.get<QPushButton>(u"cmdImport"_s)->click();
        QCOMPARE(s.headers(), (QStringList{u"Email"_s, u"City"_s}));
        // Bob has no city and gets an empty cell, and the dotted capital İ of İzmir has to come
        // through unchanged in each format. Name was not selected and does not appear.
        QCOMPARE(s.rows(),
                 (QList<QStringList>{{u"ann@example.org"_s, u"Oslo"_s},
                                     {u"bob@example.org"_s, u""_s},
                                     {u"cem@example.org"_s, u"İzmir"_s}}));
        QCOMPARE(s.text(u"Label21"_s), checked0);
        // Row 4 of the sheet holds no valid address: one box says so, the log names the row.
        QCOMPARE(s.said(),
                 u"!|Warning|3 records were listed; 1 were left out:\r\n"
                 "- 1 with an invalid e-mail address\r\n"
                 "Each one is written with its line or row number to the activity log: "_s
                     + s.world.log.path());
        // One rejected row takes two log lines, the reason with the rejected text and then the
        // source with the sheet in brackets. Both are indented.
        QCOMPARE(s.logLines(),
                 (QStringList{u"   - Invalid e-mail address: not an address"_s,
                              u"     Source: "_s + fixture(file) + u" [Contacts] Line: 4"_s}));
    }

    // The columns take the width of their texts, up to a limit; a cut text has a tooltip.
    void resultListShowsWholeAddresses()
    {
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        const QString longAddress = u"first.middle.last+news@mail.department.example.org"_s;
        s.browse(u"btnBrowseCSV"_s,
                 s.writeFile(u"long.csv"_s,
                             "Email,Note,City\r\n" + longAddress.toUtf8() + "," + QByteArray(400, 'n') + ",Izmir\r\n"));
        QVERIFY(s.choose(u"ddCSVEmail"_s, u"Email"_s, u"lstCSVFields"_s, {u"Note"_s, u"City"_s}));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        auto *view = s.get<QTreeView>(u"lvwResult"_s);
        QTRY_VERIFY(view->header()->sectionSize(0) > view->fontMetrics().horizontalAdvance(longAddress));
        QCOMPARE(view->header()->sectionSize(1), dialog::FittedListView::maxFittedWidth);

        const QModelIndex note = view->model()->index(0, 1);
        const QRect cell = view->visualRect(note);
        QHelpEvent help(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = cell;
        QVERIFY(view->itemDelegate()->helpEvent(&help, view, option, note));
        QCOMPARE(QToolTip::text(), QString(400, u'n'));
    }

    void delimitedTextExportImportsWithItsSkippedRowsReported()
    {
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        const QString path = s.writeFile(u"export.csv"_s,
                                         "\xEF\xBB\xBF\"First Name\",\"E-mail Address\",\"Business City\"\r\n"
                                         "\"Smith, John\",\"john@example.com\",\"Portland, OR\"\r\n"
                                         "\"Nobody\",\"\",\"Nowhere\"\r\n"
                                         "\"O'Brien\",\"o'brien@example.ie\",\"Cork\"\r\n");
        s.browse(u"btnBrowseCSV"_s, path);
        const QStringList fields{u"First Name"_s, u"E-mail Address"_s, u"Business City"_s};
        QCOMPARE(s.entries(u"lstCSVFields"_s), fields);
        QVERIFY(
            s.choose(u"ddCSVEmail"_s, u"E-mail Address"_s, u"lstCSVFields"_s, {u"First Name"_s, u"Business City"_s}));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        QCOMPARE(s.headers(), (QStringList{u"E-mail Address"_s, u"First Name"_s, u"Business City"_s}));
        // The commas inside quotes did not split the cells, and the address with the apostrophe
        // was accepted as valid.
        QCOMPARE(s.rows(),
                 (QList<QStringList>{{u"john@example.com"_s, u"Smith, John"_s, u"Portland, OR"_s},
                                     {u"o'brien@example.ie"_s, u"O'Brien"_s, u"Cork"_s}}));
        // An empty address is reported as missing, a different reason from the invalid address of
        // the other imports.
        QVERIFY2(s.said().contains(u"- 1 without an e-mail address"_s), qPrintable(s.said()));
        QCOMPARE(
            s.logLines(),
            (QStringList{u"   - Record without an e-mail address: "_s, u"     Source: "_s + path + u" Line: 3"_s}));
    }

    void damagedWorkbookIsAMessage()
    {
        SourcesDialog s;
        QVERIFY(s.helperCopied);
        const QString path = s.writeFile(u"garbage.xls"_s, notAWorkbook);
        s.browse(u"btnBrowseExcel"_s, path);
        QCOMPARE(s.world.prompts.messages.size(), size_t(1));
        const ScriptedPrompts::Message &message = s.world.prompts.messages.front();
        QCOMPARE(message.icon, dialog::Icon::Exclamation);
        QCOMPARE(message.title, u"Warning"_s);
        // The first line of the box is the translated sentence, taken from LangText so that the
        // test does not repeat its wording; the path follows somewhere after it.
        QVERIFY2(message.text.startsWith(language::LangText(language::Text::ExcelOpenFailed) + u"\r\n"_s),
                 qPrintable(message.text));
        QVERIFY2(message.text.contains(path), qPrintable(message.text));
        // The box shows the new path even though the workbook could not be read, unlike the text
        // file panel, which keeps its earlier file.
        QCOMPARE(s.text(u"txtExcel"_s), path);
        QCOMPARE(s.entries(u"ddSheets"_s), QStringList());
        QVERIFY(s.dlg.isVisible());
    }

    // The workbook is read anew by every action, so it may have gone bad since Browse.
    void workbookDamagedAfterBrowseKeepsDialogAndList()
    {
        SourcesDialog s;
        QVERIFY(s.helperCopied);
        // Works on its own copy, because the file is destroyed later and other tests still need
        // the fixture.
        const QString path = s.world.root.filePath(u"changing.xls"_s);
        QVERIFY(QFile::copy(fixture(u"contacts.xls"_s), path));
        s.browse(u"btnBrowseExcel"_s, path);
        QVERIFY(s.pick(u"ddSheets"_s, u"Contacts"_s));
        QVERIFY(s.choose(u"ddEmails"_s, u"Email"_s, u"lstColumns"_s, {u"Name"_s}));
        s.get<QPushButton>(u"cmdImport"_s)->click();
        s.world.prompts.messages.clear();   // the report of the row without an address
        // The tick gives the list a state of its own, so the checks below notice a list that was
        // rebuilt with the same rows.
        s.toggle(1);
        const QList<QStringList> rows = s.rows();
        QCOMPARE(rows.size(), 3);

        // The copy took over the fixture's permissions. Removing it lets writeFile create a fresh
        // file even if the fixture is read-only.
        QVERIFY(QFile::remove(path));
        s.writeFile(u"changing.xls"_s, notAWorkbook);
        // This import fails while reading, so the rows, the tick, the counter and the selected
        // field must all be as before.
        s.get<QPushButton>(u"cmdImport"_s)->click();
        QCOMPARE(s.world.prompts.messages.size(), size_t(1));
        QCOMPARE(s.world.prompts.messages.front().title, u"Warning"_s);
        QVERIFY2(s.said().contains(path), qPrintable(s.said()));
        QCOMPARE(s.rows(), rows);
        QCOMPARE(s.ticked(), QList<int>{1});
        QCOMPARE(s.text(u"Label21"_s), checkedText(1));
        QCOMPARE(s.selected(u"lstColumns"_s), QStringList{u"Name"_s});

        // Picks the sheet that is already current, which makes the dialog read the workbook again.
        QVERIFY(s.pick(u"ddSheets"_s, u"Contacts"_s));
        // The list of boxes was not cleared after the failed import, so this is the second one and
        // back() is the new one.
        QCOMPARE(s.world.prompts.messages.size(), size_t(2));
        QCOMPARE(s.world.prompts.messages.back().title, u"Warning"_s);
        // Fields that could not be read are emptied, while the imported rows are kept: they are
        // already in the list and do not need the file.
        QCOMPARE(s.entries(u"lstColumns"_s), QStringList());
        QCOMPARE(s.entries(u"ddEmails"_s), QStringList());
        QCOMPARE(s.rows(), rows);
        QVERIFY(s.dlg.isVisible());
    }

    void databaseTablesFieldsAndImport()
    {
        SourcesDialog s;
        QVERIFY(s.helperCopied);
        QVERIFY(s.pick(u"cmbType"_s, u"Microsoft Access"_s));
        const QString path = fixture(u"Monitor.mdb"_s);
        s.browse(u"btnBrowseAccess"_s, path);
        QCOMPARE(s.said(), QString());
        QCOMPARE(s.text(u"txtAccess"_s), path);
        // The path goes at the end of the fixed driver text just as it was picked.
        QCOMPARE(s.dlg.ConnStr, u"Driver={Microsoft Access Driver (*.mdb)}; DBQ="_s + path);
        QCOMPARE(s.entries(u"ddTables"_s), QStringList{u"Monitor_Authenticate"_s});
        // Even a single table is not chosen for the user, as with the sheets of a workbook.
        QCOMPARE(s.get<QComboBox>(u"ddTables"_s)->currentIndex(), -1);

        QVERIFY(s.pick(u"ddTables"_s, u"Monitor_Authenticate"_s));
        // The fields are expected in the order of the table, and both lists must hold all of them.
        const QStringList fields = {
            u"ID"_s,         u"LineNumber"_s,  u"LinePassword"_s, u"LineSpeed"_s,   u"EMail_Address"_s, u"Graph_Day"_s,
            u"Graph_Week"_s, u"Graph_Month"_s, u"Graph_Year"_s,   u"Graph_EMail"_s, u"LastVisit"_s,     u"Comment"_s};
        QCOMPARE(s.entries(u"lstColumns2"_s), fields);
        QCOMPARE(s.entries(u"ddEmails2"_s), fields);

        // LineSpeed is selected before ID on purpose: the columns below come out in table order,
        // with the address in front.
        QVERIFY(s.choose(u"ddEmails2"_s, u"EMail_Address"_s, u"lstColumns2"_s, {u"LineSpeed"_s, u"ID"_s}));
        s.get<QPushButton>(u"btnImport2"_s)->click();
        QCOMPARE(s.said(), QString());
        QCOMPARE(s.headers(), (QStringList{u"EMail_Address"_s, u"ID"_s, u"LineSpeed"_s}));
        QCOMPARE(s.rows(), (QList<QStringList>{{u"nobody@sunnyline.co.za"_s, u"1"_s, u"33600"_s}}));
        QCOMPARE(s.text(u"Label21"_s), checked0);
    }

    // A file that is no database gives an empty table list and no message.
    // Files and Cc per row, chosen on the tab: the check opens every row's files and offers to
    // send without the rows it cannot read; a template with a mistake is never sent.
    void attachmentsAndCcPerRowAreCheckedBeforeTheRun()
    {
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        QDir().mkpath(s.world.root.filePath(u"invoices"_s));
        // The file for Id 1 exists and the one for Id 2 does not, so exactly one of the two rows
        // fails the check.
        s.writeFile(u"invoices/1.pdf"_s, "%PDF one");
        // The Boss of the second row is no valid address, so that row has a bad Cc as well as a
        // missing file, and the box has to name both.
        const QString path = s.writeFile(u"customers.csv"_s,
                                         "Id,Email,Boss\r\n1,ann@example.org,boss@example.org\r\n"
                                         "2,bob@example.org,not-an-address\r\n");
        s.browse(u"btnBrowseCSV"_s, path);
        QVERIFY(s.choose(u"ddCSVEmail"_s, u"Email"_s, u"lstCSVFields"_s, {u"Id"_s, u"Boss"_s}));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        // The choices are "(none)" and the merge fields; the e-mail field is not offered.
        QCOMPARE(s.entries(u"ddAttachField"_s), (QStringList{u"(none)"_s, u"Id"_s, u"Boss"_s}));
        QCOMPARE(s.entries(u"ddCcField"_s), (QStringList{u"(none)"_s, u"Id"_s, u"Boss"_s}));
        QVERIFY(s.pick(u"ddCcField"_s, u"Boss"_s));
        // #Id# is replaced for each row, so the first row asks for invoices/1.pdf and the second
        // for invoices/2.pdf. The names are relative to the folder of the source file.
        s.get<QLineEdit>(u"txtAttachPattern"_s)->setText(u"invoices/#Id#.pdf"_s);
        s.get<QPushButton>(u"Command13"_s)->click();

        // The message has to be in place before the press, because the check also looks at the
        // templates in it.
        s.world.compose(u"Invoice #Id#"_s, u"Dear customer"_s);
        s.world.prompts.answers = {1};   // Back
        // The files are opened on a worker: the window thread keeps taking events meanwhile.
        bool responsive = false;
        // A timer of 0 ms fires only when events are processed. The click below does not return
        // before the check has ended, so the flag can turn true only if the dialog handled events
        // during it, with its progress window already there.
        QTimer::singleShot(0, &s.dlg,
                           [&] { responsive = s.dlg.findChild<QProgressDialog *>(u"PreSendProgress"_s) != nullptr; });
        s.get<QPushButton>(u"Command11"_s)->click();
        QVERIFY(responsive);
        QCOMPARE(s.world.prompts.choices.size(), size_t(1));
        const QString text = s.world.prompts.choices[0].text;
        QVERIFY2(text.contains(u"1 of 2 rows name files that cannot be read"_s), qPrintable(text));
        QVERIFY2(text.contains(u"bob@example.org: "_s
                               + QDir::toNativeSeparators(s.world.root.filePath(u"invoices/2.pdf"_s))),
                 qPrintable(text));
        QVERIFY2(text.contains(u"bob@example.org: not-an-address"_s), qPrintable(text));
        // The position in this list is the number a scripted answer stands for: 0 sends without
        // the failing rows and 1 goes back.
        QCOMPARE(s.world.prompts.choices[0].buttons, (QStringList{u"Send without them"_s, u"Back"_s}));
        QVERIFY(!s.dlg.sendRequest());

        s.world.prompts.answers = {0};   // Send without them
        // The second press runs the whole check again; going back left the ticks and the pattern
        // as they were.
        s.get<QPushButton>(u"Command11"_s)->click();
        QVERIFY(s.dlg.sendRequest());
        // The request carries the pattern and the field names as typed or chosen, not the file
        // names worked out for the rows.
        const sending::RowExtras extras = s.dlg.sendRequest()->extras;
        QCOMPARE(extras.attachPattern, u"invoices/#Id#.pdf"_s);
        QCOMPARE(extras.ccField, u"Boss"_s);
        // The attachment field was left at "(none)", which arrives as an empty string and not as
        // that text.
        QCOMPARE(extras.attachField, QString());
        // The folder of the source file travels with the request, so the run can resolve the same
        // relative names as the check.
        QCOMPARE(extras.folder, QFileInfo(path).absolutePath());
    }

    void aTemplateWithAMistakeOffersBackAlone()
    {
        SourcesDialog s;
        QVERIFY(s.pick(u"cmbType"_s, u"Delimited Text File"_s));
        s.browse(u"btnBrowseCSV"_s, s.writeFile(u"people.csv"_s, "Name,Email\r\nAnn,ann@example.org\r\n"));
        QVERIFY(s.choose(u"ddCSVEmail"_s, u"Email"_s, u"lstCSVFields"_s, {u"Name"_s}));
        s.get<QPushButton>(u"btnCSVImport"_s)->click();
        s.get<QPushButton>(u"Command13"_s)->click();
        // The second paragraph opens an #if block and does not close it. The body is HTML, where
        // the quotation marks are written as &quot;.
        s.world.compose(u"Hello"_s, u"<p>Dear #Name#</p>\n<p>#if Name = &quot;Ann&quot;#Hi Ann</p>"_s, true);
        s.get<QPushButton>(u"Command11"_s)->click();
        QCOMPARE(s.world.prompts.choices.size(), size_t(1));
        const QString text = s.world.prompts.choices[0].text;
        // The place is counted in the source of the body: after the line break, <p> takes columns
        // 1 to 3 and the block starts at column 4. The field is quoted as it stands there, with
        // &quot; included.
        QVERIFY2(
            text.contains(u"In the body:\nline 2, column 4, #if Name = &quot;Ann&quot;#: this block is not closed"_s),
            qPrintable(text));
        // With Back as the sole button there is no answer that would send the faulty text.
        QCOMPARE(s.world.prompts.choices[0].buttons, QStringList{u"Back"_s});
        QVERIFY(!s.dlg.sendRequest());
    }

    void damagedDatabaseListsNoTables()
    {
        SourcesDialog s;
        QVERIFY(s.helperCopied);
        // A good database comes first, so the three lists have entries that the damaged one has to
        // remove.
        s.browse(u"btnBrowseAccess"_s, fixture(u"Monitor.mdb"_s));
        QVERIFY(s.pick(u"ddTables"_s, u"Monitor_Authenticate"_s));
        const QString path = s.writeFile(u"garbage.mdb"_s, notAWorkbook);
        s.browse(u"btnBrowseAccess"_s, path);
        // Unlike a damaged workbook, this gives no box; the empty table list is all the user sees.
        QCOMPARE(s.said(), QString());
        QCOMPARE(s.text(u"txtAccess"_s), path);
        // The path and the connection string already name the new file, so the old tables and
        // fields may not stay beside them.
        QCOMPARE(s.dlg.ConnStr, u"Driver={Microsoft Access Driver (*.mdb)}; DBQ="_s + path);
        QCOMPARE(s.entries(u"ddTables"_s), QStringList());
        QCOMPARE(s.entries(u"lstColumns2"_s), QStringList());
        QCOMPARE(s.entries(u"ddEmails2"_s), QStringList());
        QVERIFY(s.dlg.isVisible());
    }
};

// Starts the application object that the widgets need and runs the tests above; the moc output
// follows because the class is declared in this source.
QTEST_MAIN(tst_dlgSendSources)
#include "tst_dlgSendSources.moc"
