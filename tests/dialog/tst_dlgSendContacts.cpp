/*
 * Drives the sending dialog over real contact folders on disk and checks its folder tree, contact
 * lists, tick counts, imports and reports. A test first writes vCard files into the mail store of
 * its DialogWorld, then creates the dialog and calls Form_Load, because the contacts are read
 * there. After that it works the controls through small helpers that find them by object name, and
 * compares what the views, the labels, the recorded prompts and the log hold. The world is
 * declared before the dialog so that it outlives it: the dialog works with the context that the
 * world owns.
 */
#include "DialogWorld.h"
#include "dialog/FittedListView.h"
#include "dialog/SplashForm.h"
#include "dialog/dlgSend.h"
#include "host/Items.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

using namespace Qt::StringLiterals;
using dialog::dlgSend;
using dialog::Icon;

namespace {

// The tests fill this by position, so the order is address, first name, surname, although the N
// line of a vCard puts the surname first.
struct Card {
    QString email;
    QString first;
    QString last;
};

// A card for a group, not a person. It counts as an item for the splash bar but gives no row: with
// it the default folder holds four cards and its list shows three.
const QByteArray groupCard = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nEND:VCARD\r\n";

// Turns a card into vCard text. The surname goes to %1 and the first name to %2, so Ann Young
// becomes "N:Young;Ann;;;" and "FN:Ann Young". One arg call with three values replaces the markers
// in a single pass, so a percent sign inside a value is not taken for a marker.
QByteArray vcard(const Card &card)
{
    return u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1;%2;;;\r\nFN:%2 %1\r\nEMAIL:%3\r\nEND:VCARD\r\n"_s
        .arg(card.last, card.first, card.email)
        .toUtf8();
}

// Writes the cards, in order, into one file of a contact folder ("" the default folder).
bool writeCards(const DialogWorld &world, const QString &folder, const QList<Card> &cards, const QByteArray &extra = {})
{
    // An empty folder name leaves the path at the contacts folder itself; "Friends/Close" names a
    // folder two levels below it.
    const QDir directory(QDir(world.contactsPath()).filePath(folder));
    // The file name is the same on each call and WriteOnly empties an existing file, so a second
    // call for a folder replaces its cards. Tests rely on this to swap the cards of "Work" after
    // writeFolders.
    QFile file(directory.filePath(u"cards.vcf"_s));
    // The folder has to be made before the file is opened, since QFile creates no directories.
    if (!QDir().mkpath(directory.path()) || !file.open(QIODevice::WriteOnly))
        return false;
    for (const Card &card : cards)
        file.write(vcard(card));
    // Goes in after the cards, as raw vCard text; this is how the group card gets into the default
    // folder.
    file.write(extra);
    return true;
}

// The default folder with a group among three contacts, "Friends" with "Close" below it, and
// "Work": lists 1 to 4 in that order, eight items in all.
bool writeFolders(const DialogWorld &world)
{
    // The && chain stops at the first folder that cannot be written, and the caller's QVERIFY then
    // ends the test. Tests count on these numbers: 3 contacts, 2, 1 and 1 in lists 1 to 4.
    return writeCards(world, {},
                      {{u"carol@example.org"_s, u"Carol"_s, u"Adams"_s},
                       {u"ann@example.org"_s, u"Ann"_s, u"Young"_s},
                       {u"Bob@example.org"_s, u"Bob"_s, u"Marsh"_s}},
                      groupCard)
        && writeCards(world, u"Friends"_s,
                      {{u"eve@example.org"_s, u"Eve"_s, u"Ash"_s}, {u"dan@example.org"_s, u"Dan"_s, u"Oak"_s}})
        && writeCards(world, u"Friends/Close"_s, {{u"fay@example.org"_s, u"Fay"_s, u"Pine"_s}})
        && writeCards(world, u"Work"_s, {{u"gil@example.org"_s, u"Gil"_s, u"Elm"_s}});
}

template <typename Control = QWidget>
Control *control(const dlgSend &dlg, const QString &name)
{
    // Searches the whole widget tree below the dialog. The result is null when no control has both
    // this name and this type, and the callers use it unchecked, so a renamed control must be
    // renamed here too.
    return dlg.findChild<Control *>(name);
}

QString caption(const dlgSend &dlg, const QString &name)
{
    return control<QLabel>(dlg, name)->text();
}

QTreeView *tree(const dlgSend &dlg)
{
    return control<QTreeView>(dlg, u"TreeView1"_s);
}

QTreeView *contactList(const dlgSend &dlg)
{
    // One view serves the lists in turn. The helpers below ask it for its model on each call, so
    // they read the list that is in front at that moment; a model pointer kept over a node click
    // may belong to the list before.
    return control<QTreeView>(dlg, u"ListView1"_s);
}

// The texts of one column of the list in front, top to bottom.
QStringList shown(const dlgSend &dlg, int column = 0)
{
    const QAbstractItemModel *model = contactList(dlg)->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The addresses of the ticked rows of the list in front.
QStringList ticked(const dlgSend &dlg)
{
    const QAbstractItemModel *model = contactList(dlg)->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        // The tick belongs to column 0, the address column, and is read from its check state.
        if (model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            texts << model->index(row, 0).data().toString();
    }
    return texts;
}

// Every node in pre-order, indented by two spaces per level.
QStringList nodes(const QAbstractItemModel *model, const QModelIndex &parent = {}, int level = 0)
{
    // A node's own line goes in before those of its children, which gives "Contacts", "  Friends",
    // "    Close", "  Work" for the folders of writeFolders.
    QStringList lines;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex node = model->index(row, 0, parent);
        lines << QString(qsizetype(level) * 2, u' ') + node.data().toString();
        lines << nodes(model, node, level + 1);
    }
    return lines;
}

QModelIndex node(const dlgSend &dlg, const QString &text)
{
    const QAbstractItemModel *model = tree(dlg)->model();
    // The search starts at the first top-level row and goes down into child nodes, stopping at the
    // first hit. With two nodes of the same text the first one is returned, and with none an
    // invalid index.
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

// The dialog on the screen, so that clicks and keys reach its controls.
bool showOnScreen(dlgSend &dlg)
{
    dlg.show();
    // Without this a node below a closed branch would have an empty rectangle, and clickNode would
    // have no place to click.
    tree(dlg)->expandAll();
    return QTest::qWaitForWindowExposed(&dlg);
}

void clickNode(dlgSend &dlg, const QString &text)
{
    const QModelIndex index = node(dlg, text);
    // Checked before the click, because an invalid index has no rectangle; the message names the
    // node that was not found.
    QVERIFY2(index.isValid(), qPrintable(text));
    // The mouse event goes to the viewport, not to the tree, since visualRect gives viewport
    // coordinates.
    QTest::mouseClick(tree(dlg)->viewport(), Qt::LeftButton, {}, tree(dlg)->visualRect(index).center());
}

void clickHeader(dlgSend &dlg, int column)
{
    QHeaderView *header = contactList(dlg)->header();
    // The middle of the section keeps the click away from the edges, where a press would start a
    // resize instead of a sort. The position already takes horizontal scrolling into account.
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// Ticks or clears a row of the list in front with the space bar, as a user does.
void pressSpaceOn(dlgSend &dlg, int row)
{
    QTreeView *list = contactList(dlg);
    // The space bar acts on the current row, so the row is made current first. The key toggles: a
    // second call for the same row clears the tick again.
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
}

// Ticks a row through the model of the view.
void setTick(dlgSend &dlg, int row, bool checked)
{
    QAbstractItemModel *model = contactList(dlg)->model();
    // Needs no window on the screen, unlike the space bar helper. The model has to answer true
    // even when the row already has the wanted state, since one test ticks the same row twice.
    QVERIFY(model->setData(model->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

void click(const dlgSend &dlg, const QString &button)
{
    // Works for push buttons and radio buttons alike, and on a dialog that was never shown. A
    // disabled button would ignore it.
    control<QAbstractButton>(dlg, button)->click();
}

QStringList sentItemsFolders(const DialogWorld &world)
{
    QStringList names;
    const std::shared_ptr<host::Folder> sentItems = world.mailStore->GetDefaultFolder(host::olFolderSentMail);
    host::FolderCollection &folders = sentItems->Folders();
    // Items of a host collection are numbered from 1 up to and including Count().
    for (int i = 1; i <= folders.Count(); ++i)
        names << folders.Item(i)->Name();
    return names;
}

QString report(const DialogWorld &world, int count)
{
    // The exact text expected from the dialog: the path of this world's log, then the count after
    // a line break. A change of the English language text has to be made here as well.
    return u"Invalid e-mail addresses were skipped. See the log file for details: "_s + world.log.path()
        + u"\r\nNumber of invalid addresses: "_s + QString::number(count);
}

QString logText(const DialogWorld &world)
{
    QFile log(world.log.path());
    // A log that cannot be opened reads as empty text, so a contains check on it fails.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Each column but the last (which takes the rest) at least as wide as its title and the widest
// text of its rows, unless that is wider than a fitted column grows; empty when so, else the
// first column that is not.
QString unfittedColumn(const QTreeView *view)
{
    const QAbstractItemModel *model = view->model();
    const QHeaderView *header = view->header();
    for (int column = 0; column < model->columnCount() - 1; ++column) {
        // Title and rows are measured each with the font of the widget that draws them, header and
        // view, as the two may differ.
        int widest = header->fontMetrics().horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < model->rowCount(); ++row)
            widest = std::max(widest,
                              view->fontMetrics().horizontalAdvance(model->index(row, column).data().toString()));
        // The demand is capped at the limit, so a text wider than maxFittedWidth passes once the
        // column has reached the limit. The returned text names the uncapped width.
        if (header->sectionSize(column) < std::min(widest, dialog::FittedListView::maxFittedWidth))
            return u"column %1: %2 < %3"_s.arg(column).arg(header->sectionSize(column)).arg(widest);
    }
    return {};
}

// What the loading panel and the splash bar did while the dialog loaded: the panel is
// watched, and when it hides, the splash window's bar is read.
class LoadWatcher final : public QObject
{
public:
    // Has to be installed between the dialog's constructor, which makes the panel, and Form_Load,
    // which shows and hides it. Declared after the dialog, the watcher is destroyed first, and Qt
    // then drops the filter.
    explicit LoadWatcher(QWidget *panel) { panel->installEventFilter(this); }

    bool panelShown = false;
    bool panelHidden = false;
    // Stays at -1 when no splash window was found as the panel hid, which no expected value
    // matches.
    int barValue = -1;
    int barMaximum = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The dialog itself is not on the screen while these tests load it. A child of a hidden
        // window still gets the ToParent events, while plain Show and Hide events would not come.
        if (event->type() == QEvent::ShowToParent)
            panelShown = true;
        // A hide that comes before the first show is ignored, so panelHidden means that the panel
        // was shown and then hidden, in this order.
        if (event->type() == QEvent::HideToParent && panelShown) {
            panelHidden = true;
            // The bar is read at this moment because the test gets control back only after
            // Form_Load has returned. The splash window is looked up among the top-level windows,
            // as the dialog offers no access to it here.
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *splash = qobject_cast<dialog::SplashForm *>(window)) {
                    barValue = splash->PB1->value();
                    barMaximum = splash->PB1->maximum();
                }
            }
        }
        // Lets the event go on to the panel, which is watched and not changed.
        return false;
    }
};

// A host that can make no object at all: not even the application.
struct NoObjects final : host::ObjectFactory {
    // The answer is null whatever class name is asked for.
    std::shared_ptr<host::HostObject> CreateObject(const QString &) override { return nullptr; }
};

}   // namespace

// Each private slot is one test, and a slot with the same name plus "_data" supplies its rows. A
// test that needs a dialog builds its own DialogWorld, so files, settings and log never pass from
// one test to the next.
class tst_dlgSendContacts : public QObject
{
    Q_OBJECT

private slots:
    void loadShowsTheTreeAndTheFirstList()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        LoadWatcher watcher(control(dlg, u"Picture3"_s));

        dlg.Form_Load();

        QVERIFY(watcher.panelShown);
        QVERIFY(watcher.panelHidden);
        QVERIFY(control(dlg, u"Picture3"_s)->isHidden());
        // 8 is 3 contacts and the group in the default folder, 2 in "Friends", 1 in "Close" and 1
        // in "Work".
        QCOMPARE(watcher.barMaximum, 8);   // the group counts too
        QCOMPARE(watcher.barValue, 8);
        QCOMPARE(nodes(tree(dlg)->model()), QStringList({u"Contacts"_s, u"  Friends"_s, u"    Close"_s, u"  Work"_s}));
        QCOMPARE(tree(dlg)->currentIndex(), node(dlg, u"Contacts"_s));
        QCOMPARE(dlg.FolderCount(), qint16(4));
        QCOMPARE(dlg.ActiveFolder(), qint16(1));
        QVERIFY(!tree(dlg)->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

        // List 1 in front, sorted by address without regard to case.
        QCOMPARE(shown(dlg), QStringList({u"ann@example.org"_s, u"Bob@example.org"_s, u"carol@example.org"_s}));
        // Surname and full name are compared in the same row order as the addresses, which proves
        // that whole rows were sorted. A sort by character code would have put "Bob" before "ann",
        // as capitals come first there.
        QCOMPARE(shown(dlg, 2), QStringList({u"Young"_s, u"Marsh"_s, u"Adams"_s}));
        QCOMPARE(shown(dlg, 5), QStringList({u"Ann Young"_s, u"Bob Marsh"_s, u"Carol Adams"_s}));
        QVERIFY(ticked(dlg).isEmpty());
        const QAbstractItemModel *rows = contactList(dlg)->model();
        QCOMPARE(rows->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!rows->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(rows->index(0, 1).data(Qt::DecorationRole).isNull());
        QCOMPARE(rows->headerData(0, Qt::Horizontal).toString(), u"EMail"_s);
        QHeaderView *header = contactList(dlg)->header();
        // The arrow in the header is shown while the view's own sorting is off, so the sort on a
        // header click does not come from QTreeView.
        QVERIFY(!contactList(dlg)->isSortingEnabled());
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 0 addresses checked."_s);
        QCOMPARE(sentItemsFolders(world), QStringList({u"Corvane Mass Mailer"_s}));
        QVERIFY(world.prompts.messages.empty());
    }

    // Every column fits its texts, in each list brought to the front; a width the user drags
    // stands for every list and for the next dialog.
    void contactColumnsFitTheirTextsUntilTheUserSetsThem()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        // Replaces the one card of "Work" with long texts, so that a width fitted to the first
        // list would be too small for this one.
        QVERIFY(writeCards(world, u"Work"_s,
                           {{u"someone.with.a.long.address@sales.department.example.org"_s, u"Maximiliane"_s,
                             u"Oberhausen-Schwarzenbach"_s}}));
        {
            // The block ends this dialog before the next one is made, so the width of 57 must
            // outlive it; the world with its settings lives on.
            dlgSend dlg(world.context);
            dlg.Form_Load();
            QVERIFY(showOnScreen(dlg));
            QTreeView *list = contactList(dlg);
            // The fit may come after the load, so the check is repeated while events are handled,
            // until it holds or the time is up.
            QTRY_COMPARE(unfittedColumn(list), QString());
            clickNode(dlg, u"Work"_s);
            QCOMPARE(shown(dlg, 2), QStringList{u"Oberhausen-Schwarzenbach"_s});
            QTRY_COMPARE(unfittedColumn(list), QString());
            // Taken while the long surname is in front. The surnames in "Friends", "Ash" and
            // "Oak", are much shorter, so a new fit there would show as a narrower column.
            const int fittedLast = list->header()->sectionSize(2);

            list->header()->resizeSection(1, 57);   // as a drag of the column's edge does
            clickNode(dlg, u"Friends"_s);
            QTRY_COMPARE(shown(dlg), (QStringList{u"dan@example.org"_s, u"eve@example.org"_s}));
            // Gives a fit that may still be waiting its chance to run; without this the two width
            // checks could pass too early.
            QCoreApplication::processEvents();
            QCOMPARE(list->header()->sectionSize(1), 57);
            QCOMPARE(list->header()->sectionSize(2), fittedLast);   // the other widths stand as they were
        }
        dlgSend again(world.context);
        again.Form_Load();
        QVERIFY(showOnScreen(again));
        QTRY_COMPARE(contactList(again)->header()->sectionSize(1), 57);
    }

    // The fit reads the rows around the ones in view, never the whole list: a long text far
    // down a long list does not widen its column; a long one among the first rows does, up to
    // the limit; a cut text shows whole in its tooltip.
    void aFitReadsTheFirstRowsOnly()
    {
        // Three columns, so that the one under test is the middle one: the last column takes the
        // rest of the width and is not fitted.
        QStandardItemModel rows(5000, 3);
        for (int row = 0; row < rows.rowCount(); ++row) {
            rows.setItem(row, 0, new QStandardItem(u"r%1@example.org"_s.arg(row)));
            rows.setItem(row, 1, new QStandardItem(u"short"_s));
            rows.setItem(row, 2, new QStandardItem(u"last"_s));
        }
        rows.setHorizontalHeaderLabels({u"EMail"_s, u"Note"_s, u"City"_s});
        // Wide enough to show in the column width if it were read, and thousands of rows below
        // what a view 300 pixels high can show.
        rows.item(4000, 1)->setText(QString(60, u'w'));
        dialog::FittedListView view;
        view.resize(600, 300);
        view.setModel(&rows);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Waits until the first column has its width, the sign that a fit has run. Before that a
        // narrow second column would prove nothing.
        QTRY_VERIFY(view.header()->sectionSize(0) >= view.fontMetrics().horizontalAdvance(u"r10@example.org"_s));
        const int note = view.fontMetrics().horizontalAdvance(QString(60, u'w'));
        // Had row 4000 been read, the column would be about as wide as the 60 letters or at the
        // limit. Half of that width leaves ample room for "short", the title and the margins.
        QVERIFY2(view.header()->sectionSize(1) < note / 2, qPrintable(QString::number(view.header()->sectionSize(1))));

        rows.item(3, 1)->setText(QString(400, u'n'));
        view.reset();   // as a new content does
        QTRY_COMPARE(view.header()->sectionSize(1), dialog::FittedListView::maxFittedWidth);
        const QModelIndex cut = rows.index(3, 1);
        const QRect cell = view.visualRect(cut);
        // The tooltip is asked for through the delegate directly, so the test need not rest the
        // mouse and wait. The event takes the same point twice, in viewport and in screen
        // coordinates.
        QHelpEvent help(QEvent::ToolTip, cell.center(), view.viewport()->mapToGlobal(cell.center()));
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = cell;
        QVERIFY(view.itemDelegate()->helpEvent(&help, &view, option, cut));
        QCOMPARE(QToolTip::text(), QString(400, u'n'));
    }

    void emptyContactsFolderGivesOneNodeAndAFullBar()
    {
        DialogWorld world;
        dlgSend dlg(world.context);
        LoadWatcher watcher(control(dlg, u"Picture3"_s));
        dlg.Form_Load();
        QCOMPARE(nodes(tree(dlg)->model()), QStringList({u"Contacts"_s}));
        // There are no items, yet the maximum is 1 and not 0: a QProgressBar whose range runs from
        // 0 to 0 shows a busy bar and can never look full.
        QCOMPARE(watcher.barMaximum, 1);
        QCOMPARE(dlg.ActiveFolder(), qint16(1));
        QVERIFY(shown(dlg).isEmpty());
    }

    void nodeClicksBringTheirListToTheFrontAndKeepTheTicks()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QVERIFY(showOnScreen(dlg));

        pressSpaceOn(dlg, 0);
        clickNode(dlg, u"Friends"_s);
        QCOMPARE(dlg.ActiveFolder(), qint16(2));
        QCOMPARE(shown(dlg), QStringList({u"dan@example.org"_s, u"eve@example.org"_s}));
        QVERIFY(ticked(dlg).isEmpty());
        // Row 1 of "Friends" is eve, since the list is sorted by address: dan, then eve.
        setTick(dlg, 1, true);

        clickNode(dlg, u"Contacts"_s);
        QCOMPARE(dlg.ActiveFolder(), qint16(1));
        QCOMPARE(ticked(dlg), QStringList({u"ann@example.org"_s}));
        clickNode(dlg, u"Friends"_s);
        QCOMPARE(ticked(dlg), QStringList({u"eve@example.org"_s}));
        // One tick in "Contacts" and one in "Friends": the label counts over the lists, not just
        // the one in front.
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 2 addresses checked."_s);

        // The keyboard moves from node to node as a click does.
        clickNode(dlg, u"Close"_s);
        QCOMPARE(shown(dlg), QStringList({u"fay@example.org"_s}));
        // "Close" is the last node below "Friends", so the next visible one is "Work", list 4.
        QTest::keyClick(tree(dlg), Qt::Key_Down);
        QCOMPARE(dlg.ActiveFolder(), qint16(4));
        QCOMPARE(shown(dlg), QStringList({u"gil@example.org"_s}));
    }

    void everyTickMovesBothLabelsByOne()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QVERIFY(showOnScreen(dlg));

        pressSpaceOn(dlg, 2);
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 1 addresses checked."_s);
        QCOMPARE(caption(dlg, u"Label17"_s), u"1 message(s)"_s);
        setTick(dlg, 0, true);
        setTick(dlg, 0, true);   // already ticked: no change
        // Carol in row 2 and Ann in row 0; the repeated tick of row 0 must not make it 3.
        QCOMPARE(dlg.CheckCount(), 2);
        QCOMPARE(caption(dlg, u"Label17"_s), u"2 message(s)"_s);
        pressSpaceOn(dlg, 2);
        QCOMPARE(ticked(dlg), QStringList({u"ann@example.org"_s}));
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 1 addresses checked."_s);
        QCOMPARE(caption(dlg, u"Label17"_s), u"1 message(s)"_s);
    }

    void wholeListButtonsActOnTheListInFront()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QVERIFY(showOnScreen(dlg));

        setTick(dlg, 0, true);
        click(dlg, u"Command4"_s);   // Check All: only the two clear rows count
        QCOMPARE(dlg.CheckCount(), 3);
        clickNode(dlg, u"Friends"_s);
        click(dlg, u"Command4"_s);
        // The 3 of "Contacts" and the 2 of "Friends". Unchecking the list in front then takes away
        // its own 2 and leaves 3.
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 5 addresses checked."_s);
        click(dlg, u"Command8"_s);   // Uncheck All
        QVERIFY(ticked(dlg).isEmpty());
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 3 addresses checked."_s);
        clickNode(dlg, u"Contacts"_s);
        QCOMPARE(ticked(dlg).size(), 3);
        click(dlg, u"Command5"_s);   // Clear All
        QVERIFY(ticked(dlg).isEmpty());
        // "Friends" was cleared before, so the total reaches 0 once these three are gone.
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 0 addresses checked."_s);
        QCOMPARE(dlg.CheckCount(), 0);
    }

    void messageCount_data()
    {
        // In Bcc mode the expected number is the ticked rows divided by the pack size, rounded up.
        // A half in the pack size goes to the even neighbour: 2.5 becomes 2 and 5 rows need 3
        // messages; 3.5 becomes 4 and they need 2. "XX" stands where the pack size gives no usable
        // number.
        QTest::addColumn<bool>("bcc");
        QTest::addColumn<QString>("packSize");
        QTest::addColumn<int>("tickedRows");
        QTest::addColumn<QString>("label17");
        QTest::newRow("separately, whatever the pack size") << false << u"2.5"_s << 5 << u"5 message(s)"_s;
        QTest::newRow("no address") << true << u"50"_s << 0 << u"0 message(s)"_s;
        QTest::newRow("one pack") << true << u"50"_s << 5 << u"1 message(s)"_s;
        QTest::newRow("2.5 is read as 2") << true << u"2.5"_s << 5 << u"3 message(s)"_s;
        QTest::newRow("3.5 is read as 4") << true << u"3.5"_s << 5 << u"2 message(s)"_s;
        QTest::newRow("empty pack size") << true << QString() << 5 << u"XX message(s)"_s;
        QTest::newRow("zero pack size") << true << u"0"_s << 5 << u"XX message(s)"_s;
        QTest::newRow("letters only") << true << u"fifty"_s << 5 << u"XX message(s)"_s;
    }
    void messageCount()
    {
        QFETCH(bool, bcc);
        QFETCH(QString, packSize);
        QFETCH(int, tickedRows);
        QFETCH(QString, label17);
        DialogWorld world;
        QList<Card> five;
        for (int i = 1; i <= 5; ++i)
            five.append({u"r%1@example.org"_s.arg(i), u"R"_s, QString::number(i)});
        QVERIFY(writeCards(world, {}, five));
        dlgSend dlg(world.context);
        dlg.Form_Load();

        click(dlg, bcc ? u"Option2"_s : u"Option1"_s);
        // Also puts the text into a disabled field, so in the first row the 2.5 is really there
        // and must be ignored when sending separately.
        control<QLineEdit>(dlg, u"Text2"_s)->setText(packSize);
        for (int row = 0; row < tickedRows; ++row)
            setTick(dlg, row, true);

        QCOMPARE(caption(dlg, u"Label17"_s), label17);
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently %1 addresses checked."_s.arg(tickedRows));
        // Both fields belong to the Bcc mode and are open for input in that mode only.
        QCOMPARE(control(dlg, u"Text2"_s)->isEnabled(), bcc);
        QCOMPARE(control(dlg, u"Text3"_s)->isEnabled(), bcc);
    }

    void sendModeSwitchesTheAnnouncement()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        click(dlg, u"Command4"_s);
        click(dlg, u"Option2"_s);   // pack size 50 from the settings
        QCOMPARE(caption(dlg, u"Label17"_s), u"1 message(s)"_s);
        // No tick changes from here on, so the label has to follow the pack size and the mode by
        // themselves: 3 addresses in packs of 2 make 2 messages, sent separately they make 3.
        control<QLineEdit>(dlg, u"Text2"_s)->setText(u"2"_s);
        QCOMPARE(caption(dlg, u"Label17"_s), u"2 message(s)"_s);
        click(dlg, u"Option1"_s);
        QCOMPARE(caption(dlg, u"Label17"_s), u"3 message(s)"_s);
        QVERIFY(!control(dlg, u"Text2"_s)->isEnabled());
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 3 addresses checked."_s);
    }

    void headerClicksSortTheListInFront()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QVERIFY(showOnScreen(dlg));
        QHeaderView *header = contactList(dlg)->header();
        setTick(dlg, 0, true);   // ann

        // The list is already sorted by this column in ascending order, so the first click turns
        // the order round.
        clickHeader(dlg, 0);
        QCOMPARE(shown(dlg), QStringList({u"carol@example.org"_s, u"Bob@example.org"_s, u"ann@example.org"_s}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeader(dlg, 0);
        QCOMPARE(shown(dlg), QStringList({u"ann@example.org"_s, u"Bob@example.org"_s, u"carol@example.org"_s}));
        clickHeader(dlg, 2);   // Surname: a new column sorts ascending
        QCOMPARE(shown(dlg, 2), QStringList({u"Adams"_s, u"Marsh"_s, u"Young"_s}));
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(dlg, 2);
        QCOMPARE(shown(dlg, 2), QStringList({u"Young"_s, u"Marsh"_s, u"Adams"_s}));
        QCOMPARE(ticked(dlg), QStringList({u"ann@example.org"_s}));   // the tick moved with its row
        // Ann's surname is Young, the first in descending order, so her ticked row is now row 0.
        QCOMPARE(contactList(dlg)->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // Every list keeps its own sort state.
        clickNode(dlg, u"Friends"_s);
        // "Friends" still has the state it was loaded with, although the same header showed column
        // 2 a moment ago.
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickNode(dlg, u"Contacts"_s);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(shown(dlg, 2), QStringList({u"Young"_s, u"Marsh"_s, u"Adams"_s}));
    }

    void importAddsAListNamedAfterTheFile()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        QVERIFY(writeCards(world, u"Work"_s, {{u"gil@@example"_s, u"Gil"_s, u"Elm"_s}}));   // counted, not logged
        QVERIFY(QDir().mkpath(world.root.filePath(u"import"_s)));
        const QString path = world.root.filePath(u"import/addresses, one.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("b@example.org\r\n  a@example.org \r\n\r\nb@example.org\r\nnot an address\r\n");
        file.close();
        dlgSend dlg(world.context);
        dlg.Form_Load();
        QVERIFY(world.prompts.messages.empty());
        // The bad address from "Work" waits here without a report, because the load logged
        // nothing.
        QCOMPARE(dlg.InvalidCount(), 1);
        // One file name for each of the two imports below.
        world.prompts.fileNames = {path, path};

        click(dlg, u"Command1"_s);

        QCOMPARE(world.prompts.fileQuestions.size(), size_t(1));
        QCOMPARE(world.prompts.fileQuestions[0].caption, QString());
        QCOMPARE(world.prompts.fileQuestions[0].filter, u"Text Files (*.txt);;All Files (*)"_s);
        QCOMPARE(nodes(tree(dlg)->model()),
                 QStringList({u"Contacts"_s, u"  Friends"_s, u"    Close"_s, u"  Work"_s, u"addresses, one.txt"_s}));
        QCOMPARE(dlg.FolderCount(), qint16(5));
        QCOMPARE(dlg.ActiveFolder(), qint16(5));
        QCOMPARE(tree(dlg)->currentIndex(), node(dlg, u"addresses, one.txt"_s));
        QCOMPARE(shown(dlg), QStringList({u"a@example.org"_s, u"b@example.org"_s, u"b@example.org"_s}));
        // A text file gives addresses alone, so the other columns stay empty.
        QCOMPARE(shown(dlg, 1), QStringList({QString(), QString(), QString()}));
        QVERIFY(ticked(dlg).isEmpty());
        QCOMPARE(dlg.CheckCount(), 0);
        QCOMPARE(world.prompts.messages.size(), size_t(1));
        QCOMPARE(world.prompts.messages[0].icon, Icon::Exclamation);
        QCOMPARE(world.prompts.messages[0].title, QString());
        QCOMPARE(world.prompts.messages[0].text, report(world, 2));   // the earlier unlogged one too
        // The report resets both the count and the mark that something was logged, so the next
        // report starts from zero.
        QCOMPARE(dlg.InvalidCount(), 0);
        QVERIFY(!dlg.InvalidLogged());
        QVERIFY(logText(world).contains(u"not an address"_s));
        QVERIFY(logText(world).contains(path + u" Line: 5"_s));

        click(dlg, u"Command1"_s);   // the same file again: a node of the same name, the next list
        QCOMPARE(nodes(tree(dlg)->model()).mid(4), QStringList({u"addresses, one.txt"_s, u"addresses, one.txt"_s}));
        QCOMPARE(dlg.ActiveFolder(), qint16(6));
        QCOMPARE(shown(dlg).size(), 3);
        QCOMPARE(world.prompts.messages.size(), size_t(2));
        // Just the one bad line of this second import; 3 would mean that the earlier count had not
        // been reset.
        QCOMPARE(world.prompts.messages[1].text, report(world, 1));
    }

    void cancelledImportChangesNothing()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        // No file name was scripted, so the question is asked and ends without a choice.
        click(dlg, u"Command1"_s);
        QCOMPARE(world.prompts.fileQuestions.size(), size_t(1));
        QCOMPARE(dlg.FolderCount(), qint16(4));
        QCOMPARE(dlg.ActiveFolder(), qint16(1));
        // Only the contacts root is at the top level; an imported list would be a second node
        // there.
        QCOMPARE(tree(dlg)->model()->rowCount(), 1);
        QVERIFY(world.prompts.messages.empty());
    }

    void failedImportKeepsWhatWasAdded_data()
    {
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<int>("rows");
        QTest::newRow("file cannot be opened") << false << 0;
        // A first invalid line, then valid ones until line 32768, which a 16-bit line number cannot count.
        QTest::newRow("32768 lines") << true << 32766;
    }
    void failedImportKeepsWhatWasAdded()
    {
        QFETCH(bool, tooLong);
        QFETCH(int, rows);
        DialogWorld world;
        QVERIFY(writeFolders(world));
        const QString path = world.root.filePath(u"list.txt"_s);
        // In the other row the file is never written, so it cannot be opened. The node and the
        // empty list 5 are still expected.
        if (tooLong) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("nobody\n");
            for (int line = 2; line <= 32768; ++line)
                file.write(u"r%1@example.org\n"_s.arg(line).toUtf8());
        }
        dlgSend dlg(world.context);
        dlg.Form_Load();
        world.prompts.fileNames = {path};

        click(dlg, u"Command1"_s);

        QCOMPARE(world.prompts.messages.size(), size_t(1));
        QCOMPARE(world.prompts.messages[0].icon, Icon::Exclamation);
        QCOMPARE(world.prompts.messages[0].title, u"Warning"_s);
        QCOMPARE(world.prompts.messages[0].text,
                 u"An error occurred while importing the file. The import was stopped."_s);
        QCOMPARE(nodes(tree(dlg)->model()).last(), u"list.txt"_s);
        QCOMPARE(dlg.FolderCount(), qint16(5));
        // List 5 is read from the dialog's lists, not from the view, because list 1 is still in
        // front.
        QCOMPARE(dlg.contactLists().list(5).rowCount(), rows);
        QCOMPARE(dlg.ActiveFolder(), qint16(1));   // no node click
        QCOMPARE(shown(dlg).size(), 3);
        QCOMPARE(dlg.InvalidLogged(), tooLong);   // no report: it waits for the next one
        QCOMPARE(dlg.InvalidCount(), tooLong ? 1 : 0);
    }

    void startUpReport_data()
    {
        // The count takes in bad addresses whether logged or not, but a report comes only when at
        // least one was logged. With logging off, one bad address in the default folder therefore
        // brings a report of 3, its own and the two of "Work". Without it the 2 stay counted and
        // unreported.
        QTest::addColumn<QString>("logging");
        QTest::addColumn<bool>("invalidInDefaultFolder");
        QTest::addColumn<int>("reported");   // 0: no report
        QTest::addColumn<int>("countAfter");
        QTest::newRow("default folder always logs") << u"No"_s << true << 3 << 0;
        QTest::newRow("sub-folder with logging off") << u"No"_s << false << 0 << 2;
        QTest::newRow("sub-folder with logging on") << u"Yes"_s << false << 2 << 0;
    }
    void startUpReport()
    {
        QFETCH(QString, logging);
        QFETCH(bool, invalidInDefaultFolder);
        QFETCH(int, reported);
        QFETCH(int, countAfter);
        DialogWorld world;
        QVERIFY(world.store(u"Logging"_s, logging));
        // The second card's address is blank. It does not count as invalid, or each expected
        // number would be one higher.
        QList<Card> defaultFolder{{u"ann@example.org"_s, u"Ann"_s, u"Young"_s}, {u"  "_s, u"Blank"_s, u"Address"_s}};
        if (invalidInDefaultFolder)
            defaultFolder.append({u"ann@@example"_s, u"Ann"_s, u"Lee"_s});
        QVERIFY(writeCards(world, {}, defaultFolder));
        QVERIFY(
            writeCards(world, u"Work"_s, {{u"bob@@example"_s, u"Bob"_s, u"Marsh"_s}, {u"no-at"_s, u"Cy"_s, u"Oak"_s}}));
        dlgSend dlg(world.context);

        dlg.Form_Load();

        if (reported == 0) {
            QVERIFY(world.prompts.messages.empty());
        } else {
            // Makes sure that the report is really checked with a comma in the log path.
            QVERIFY(world.log.path().contains(u", with comma"_s));
            QCOMPARE(world.prompts.messages.size(), size_t(1));
            QCOMPARE(world.prompts.messages[0].icon, Icon::Exclamation);
            QCOMPARE(world.prompts.messages[0].title, QString());
            QCOMPARE(world.prompts.messages[0].text, report(world, reported));
        }
        QCOMPARE(dlg.InvalidCount(), countAfter);
        QVERIFY(!dlg.InvalidLogged());
    }

    void secondLoadDoesNothingAgain()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        QVERIFY(writeCards(world, u"Work"_s, {{u"gil@@example"_s, u"Gil"_s, u"Elm"_s}}));   // counted, not logged
        dlgSend dlg(world.context);
        dlg.Form_Load();
        click(dlg, u"Command4"_s);

        // A second reading would show in the checks below: more nodes and rows, lost ticks, or the
        // bad address counted twice.
        dlg.Form_Load();

        QCOMPARE(nodes(tree(dlg)->model()).size(), 4);
        QCOMPARE(dlg.FolderCount(), qint16(4));
        QCOMPARE(shown(dlg).size(), 3);
        QCOMPARE(dlg.CheckCount(), 3);
        QCOMPARE(caption(dlg, u"Label5"_s), u"Currently 3 addresses checked."_s);
        QCOMPARE(dlg.InvalidCount(), 1);
        QVERIFY(world.prompts.messages.empty());

        dlgSend next(world.context);   // the next click's dialog over the same store
        next.Form_Load();
        // Still one folder: the new dialog finds the one that the first load made and adds no
        // second.
        QCOMPARE(sentItemsFolders(world), QStringList({u"Corvane Mass Mailer"_s}));
        QVERIFY(world.prompts.messages.empty());
    }

    void applicationThatCannotBeHadFailsTheLoad()
    {
        DialogWorld world;
        NoObjects noObjects;
        // Everything but the factory comes from the world. The two callables that open a web
        // address and start a program are left out, as this test needs neither.
        dialog::DialogContext context{world.settings, world.prompts, world.log, noObjects};
        dlgSend dlg(context);
        // The constructor still succeeds; the application is first needed in Form_Load, which must
        // pass the error on to its caller.
        QVERIFY_THROWS_EXCEPTION(mm::Error, dlg.Form_Load());
    }

    void sendListRowClickShowsItsRowCount()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        dlgSend dlg(world.context);
        dlg.Form_Load();
        click(dlg, u"Command4"_s);
        click(dlg, u"Command2"_s);   // Send fills the send list
        auto *sendList = control<QTreeView>(dlg, u"ListView2"_s);
        QCOMPARE(sendList->model()->rowCount(), 3);

        // The signal is sent directly, since the dialog is not on the screen. Row 1 is clicked but
        // the message must say 3, the number of rows and not the index.
        emit sendList->clicked(sendList->model()->index(1, 0));

        QCOMPARE(world.prompts.messages.size(), size_t(1));
        QCOMPARE(world.prompts.messages[0].icon, Icon::None);
        QCOMPARE(world.prompts.messages[0].title, QString());
        QCOMPARE(world.prompts.messages[0].text, u"3"_s);
    }

    void languageReachesEveryListAndBothLabels()
    {
        DialogWorld world;
        QVERIFY(writeFolders(world));
        // Imported after the language change, to show that a list made later gets the new titles
        // too.
        const QString path = world.root.filePath(u"later.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x@example.org\n");
        file.close();
        dlgSend dlg(world.context);
        dlg.Form_Load();
        setTick(dlg, 0, true);

        QComboBox *languages = control<QComboBox>(dlg, u"cmbLang"_s);
        languages->setCurrentIndex(languages->findData(u"TURKISH"_s));
        // A change of the index from code does not emit activated, which Qt keeps for a choice by
        // the user, so the test emits it.
        emit languages->activated(languages->currentIndex());

        QCOMPARE(caption(dlg, u"Label5"_s), u"Şu anda 1 adres işaretli."_s);
        QCOMPARE(caption(dlg, u"Label17"_s), u"1 ileti"_s);
        // List 3 is not in front, so its titles must change without being shown.
        QCOMPARE(dlg.contactLists().list(3).headerData(2, Qt::Horizontal).toString(), u"Soyad"_s);
        world.prompts.fileNames = {path};
        click(dlg, u"Command1"_s);
        QCOMPARE(dlg.ActiveFolder(), qint16(5));
        QCOMPARE(contactList(dlg)->model()->headerData(0, Qt::Horizontal).toString(), u"E-posta"_s);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// program to link.
QTEST_MAIN(tst_dlgSendContacts)
#include "tst_dlgSendContacts.moc"
