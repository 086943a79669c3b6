/*
 * Drives ContactLists, its tree and list models and its tick counter directly, with rows made by
 * hand. The fixture's listOf adds a list together with its tree node and returns the number by
 * which both are found afterwards; click passes that node to NodeClick, which makes the list the
 * active one. A test then changes rows, ticks or sorting and reads the outcome back through
 * data(), the counter or a connected signal. While a test runs, Qt's messages go into one global
 * list, so the findings of the model tester can be compared like any other result.
 */
#include "QtPrinters.h"
#include "contacts/ContactLists.h"
#include "host/Error.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <gtest/gtest.h>

using contacts::ContactListModel;
using contacts::ContactLists;

namespace {

// Only the address and the last name differ between rows, so a sort can be observed on columns 0
// and 2; the other four columns hold the same text in each row.
std::array<QString, contacts::contactColumns> columns(const QString &address, const QString &lastName = {})
{
    return {address, u"First"_s, lastName, u"Company"_s, u"Title"_s, u"Full Name"_s};
}

// Reads through data() by current row number, so the result shows the order a view would display,
// not the order of adding.
QStringList addresses(const ContactListModel &list)
{
    QStringList texts;
    for (int row = 0; row < list.rowCount(); ++row)
        texts << list.data(list.index(row, 0)).toString();
    return texts;
}

// The tick comes from the check state role and the address from row(); both use the same current
// row number, so they stay paired after a sort.
QStringList tickedAddresses(const ContactListModel &list)
{
    QStringList texts;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.data(list.index(row, 0), Qt::CheckStateRole).toInt() == Qt::Checked)
            texts << list.row(row).columns[0];
    }
    return texts;
}

// Messages Qt writes while a test runs; QAbstractItemModelTester reports its findings this way.
QStringList g_qtMessages;

// The message type is dropped, so even a debug message from Qt would show up in g_qtMessages and
// fail a test that expects the list to be empty.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_qtMessages << message;
}

}   // namespace

class ContactListsTest : public testing::Test
{
protected:
    // The language is loaded once for the suite, because the label tests compare against its
    // English texts, such as "Currently 4 addresses checked."
    static void SetUpTestSuite()
    {
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
    }
    static void TearDownTestSuite() { language::setProgramFolder({}); }

    // The message list is global and outlives the fixture, so it is emptied before recording
    // starts; otherwise a test would see what an earlier one left behind.
    void SetUp() override
    {
        g_qtMessages.clear();
        m_previousHandler = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    // A list with a node of its own, filled with the given addresses.
    qint16 listOf(const QStringList &rows, qint16 parent = 0)
    {
        // The name is numbered from the count before the insertion, so the first list is "Folder
        // 1". Parent 0 puts the node at the top level.
        const qint16 number = lists.addList(u"Folder %1"_s.arg(lists.FolderCount() + 1), parent);
        // The address doubles as the row's key, so the same address twice in one call would throw;
        // rows that need equal addresses are added by the test itself, without a key.
        for (const QString &address : rows)
            lists.list(number).addRow(columns(address), address);
        return number;
    }

    void click(qint16 list) { lists.NodeClick(lists.tree().node(list)); }

    // Must stay declared before lists: the callback given to lists appends to it, and members are
    // destroyed in reverse order, so it exists for as long as lists can call back.
    QStringList logged;
    ContactLists lists{[this](const QString &value, const QString &source) { logged << value + u" | "_s + source; }};
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(ContactListsTest, ModelsPassTheModelTester)
{
    const qint16 top = listOf({u"b@x.org"_s, u"a@x.org"_s});
    contacts::ContactTreeModel &tree = lists.tree();
    // Both testers are attached before the changes, since they check a model in answer to its
    // signals. The Warning mode turns a finding into a Qt message, which the installed handler
    // records.
    QAbstractItemModelTester treeTester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);
    ContactListModel &list = lists.list(top);
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);

    const qint16 child = listOf({u"c@x.org"_s}, top);
    listOf({u"d@x.org"_s}, child);
    listOf({}, top);
    list.addRow(columns(u"c@x.org"_s), u"k3"_s);
    list.setData(list.index(0, 0), Qt::Checked, Qt::CheckStateRole);
    list.headerClick(0);
    list.addRow(columns(u"0@x.org"_s), u"k4"_s);   // sorted insert while sorting is on
    list.headerClick(0);
    list.headerClick(3);
    lists.setHeaders({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s});
    // At this point no node has been clicked; the call after the click below ticks the rows of
    // top, so the tester sees the whole-list button in both states.
    lists.checkAll();
    click(top);
    lists.checkAll();

    EXPECT_EQ(g_qtMessages, QStringList());
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_EQ(tree.rowCount(tree.node(top)), 2);
    EXPECT_EQ(tree.parent(tree.node(child + 1)), tree.node(child));
    EXPECT_EQ(tree.key(tree.node(child + 1)), u"xyz 3"_s);
    EXPECT_EQ(tree.listNumber(tree.node(child + 1)), child + 1);
}

TEST_F(ContactListsTest, RowsShowTheAddressAndFiveFurtherColumnsUnchecked)
{
    ContactListModel &list = lists.list(listOf({}));
    list.addRow({u"ann@x.org"_s, u"Ann"_s, u"Lee"_s, u"Acme"_s, u"Dr"_s, u"Ann Lee"_s}, u"id-1"_s);

    QStringList shown;
    for (int column = 0; column < list.columnCount(); ++column)
        shown << list.data(list.index(0, column)).toString();
    EXPECT_EQ(shown, (QStringList{u"ann@x.org"_s, u"Ann"_s, u"Lee"_s, u"Acme"_s, u"Dr"_s, u"Ann Lee"_s}));
    EXPECT_EQ(list.data(list.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(list.flags(list.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(list.flags(list.index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(list.data(list.index(0, 0), contacts::ImageRole).toInt(), 3);
    EXPECT_EQ(lists.tree().data(lists.tree().node(1), contacts::ImageRole).toInt(), 1);
}

TEST_F(ContactListsTest, AKeyIsUniqueWithinItsListOnly)
{
    const qint16 first = listOf({u"a@x.org"_s});
    const qint16 second = listOf({u"a@x.org"_s});   // same key in another list
    ContactListModel &list = lists.list(first);

    EXPECT_THROW(list.addRow(columns(u"other@x.org"_s), u"a@x.org"_s), mm::Error);
    list.addRow(columns(u"same@x.org"_s));
    list.addRow(columns(u"same@x.org"_s));   // rows without a key never clash
    EXPECT_EQ(addresses(list), (QStringList{u"a@x.org"_s, u"same@x.org"_s, u"same@x.org"_s}));
    EXPECT_EQ(lists.list(second).rowCount(), 1);
}

TEST_F(ContactListsTest, AListHoldsAtMost32767Rows)
{
    ContactListModel &list = lists.list(listOf({}));
    for (int i = 0; i < contacts::maxRows; ++i)
        list.addRow(columns(QString::number(i)));
    // EXPECT_THROW could not look at the error's kind, so the exception is caught by hand; the
    // failure line is reached only if addRow returns normally.
    try {
        list.addRow(columns(u"one too many"_s));
        ADD_FAILURE() << "row 32768 was added";
    } catch (const mm::Error &error) {
        EXPECT_EQ(error.kind(), mm::ErrorKind::Overflow);
    }
    // The refused row must leave no trace in the list.
    EXPECT_EQ(list.rowCount(), contacts::maxRows);
}

TEST_F(ContactListsTest, HeaderClicksFollowTheSortRule)
{
    // The last names run in another order than the addresses (c Adams, a Miller, b Young), so a
    // sort on the wrong column gives a visibly different result.
    const qint16 number = listOf({});
    ContactListModel &list = lists.list(number);
    list.addRow(columns(u"b@x.org"_s, u"Young"_s));
    list.addRow(columns(u"c@x.org"_s, u"Adams"_s));
    list.addRow(columns(u"a@x.org"_s, u"Miller"_s));
    EXPECT_FALSE(list.isSorted());
    EXPECT_EQ(addresses(list), (QStringList{u"b@x.org"_s, u"c@x.org"_s, u"a@x.org"_s}));   // as added

    struct Step {
        const char *what;
        int clickedColumn;   // -1: the node click
        QStringList expected;
    };
    const QStringList byAddress{u"a@x.org"_s, u"b@x.org"_s, u"c@x.org"_s};
    const QStringList byAddressDown{u"c@x.org"_s, u"b@x.org"_s, u"a@x.org"_s};
    const QStringList byLastName{u"c@x.org"_s, u"a@x.org"_s, u"b@x.org"_s};
    const QStringList byLastNameDown{u"b@x.org"_s, u"a@x.org"_s, u"c@x.org"_s};
    // The steps build on each other and cannot be reordered: the node click leaves the list
    // ascending by address, so the first click on that header already reverses it, while a click
    // on a different column starts ascending again.
    const Step steps[] = {
        {"node click sorts ascending by address", -1, byAddress},
        {"first click on the address header", 0, byAddressDown},
        {"second click on the address header", 0, byAddress},
        {"another column sorts ascending", 2, byLastName},
        {"that column again reverses", 2, byLastNameDown},
        {"and again", 2, byLastName},
        {"back to the address", 0, byAddress},
        {"a node click keeps column and order", -1, byAddress},
    };
    for (const Step &step : steps) {
        if (step.clickedColumn < 0)
            click(number);
        else
            list.headerClick(step.clickedColumn);
        EXPECT_EQ(addresses(list), step.expected) << step.what;
        EXPECT_TRUE(list.isSorted()) << step.what;
    }
}

// A plain character comparison would put item10 before item9, because 1 sorts before 9, and Bob
// before alice, because capitals come first.
TEST_F(ContactListsTest, SortingIsNaturalAndIgnoresCase)
{
    ContactListModel &list = lists.list(
        listOf({u"item10@x.org"_s, u"Bob@x.org"_s, u"item9@x.org"_s, u"alice@x.org"_s}));
    list.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(addresses(list), (QStringList{u"alice@x.org"_s, u"Bob@x.org"_s, u"item9@x.org"_s, u"item10@x.org"_s}));
}

TEST_F(ContactListsTest, ChecksAndSelectionsMoveWithTheirRows)
{
    ContactListModel &list = lists.list(listOf({u"c@x.org"_s, u"a@x.org"_s, u"b@x.org"_s}));
    list.setChecked(0, true);                                 // c
    // A persistent index is kept up to date by the model itself. If sort moved rows without
    // updating it, a view's selection would end up on a different contact; here b has to be
    // followed from row 2 to row 1.
    const QPersistentModelIndex followed(list.index(2, 0));   // b

    list.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(tickedAddresses(list), QStringList{u"c@x.org"_s});
    EXPECT_EQ(list.row(2).columns[0], u"c@x.org"_s);
    EXPECT_TRUE(list.row(2).checked);
    EXPECT_EQ(followed.data().toString(), u"b@x.org"_s);
    EXPECT_EQ(followed.row(), 1);
}

TEST_F(ContactListsTest, ARowAddedWhileSortingIsOnGoesToItsPlace)
{
    ContactListModel &list = lists.list(listOf({u"a@x.org"_s, u"c@x.org"_s}));
    list.sort(0, Qt::DescendingOrder);
    // The list reads c, a at this point, so b has to land between the two and d in front, without
    // another call to sort.
    list.addRow(columns(u"b@x.org"_s));
    list.addRow(columns(u"d@x.org"_s));
    EXPECT_EQ(addresses(list), (QStringList{u"d@x.org"_s, u"c@x.org"_s, u"b@x.org"_s, u"a@x.org"_s}));
}

TEST_F(ContactListsTest, TheCountMovesByOnePerChangedTickAcrossLists)
{
    const qint16 one = listOf({u"a1@x.org"_s, u"a2@x.org"_s, u"a3@x.org"_s, u"a4@x.org"_s});
    const qint16 two = listOf({u"b1@x.org"_s, u"b2@x.org"_s, u"b3@x.org"_s});
    contacts::CheckedCount &count = lists.checkCount();
    int labelWrites = 0;
    // Counts how often the labels are announced as changed, to show that a bulk action raises one
    // signal per row whose tick really changes.
    QObject::connect(&count, &contacts::CheckedCount::textsChanged, [&] { ++labelWrites; });
    // Sets the tick through setData, the way a view does. It expects true even when the row
    // already has the requested state.
    const auto tick = [this](qint16 list, int row, Qt::CheckState state) {
        ContactListModel &model = lists.list(list);
        EXPECT_TRUE(model.setData(model.index(row, 0), state, Qt::CheckStateRole));
    };

    tick(one, 0, Qt::Checked);
    tick(one, 1, Qt::Checked);
    tick(one, 2, Qt::Checked);
    tick(two, 0, Qt::Checked);
    tick(two, 2, Qt::Checked);
    tick(two, 2, Qt::Checked);   // ticked already: no change
    EXPECT_EQ(count.CheckCount(), 5);
    EXPECT_EQ(labelWrites, 5);

    click(two);
    // Rows 0 and 2 of this list are ticked, so the count falls from 5 to 3 with two more signals.
    // The checkAll below adds one for the single clear row, which gives the 8 expected at the end;
    // the sort adds none.
    lists.uncheckAll();
    EXPECT_EQ(count.CheckCount(), 3);
    EXPECT_EQ(tickedAddresses(lists.list(one)).size(), 3);   // other lists keep their ticks

    click(one);
    lists.checkAll();   // one row was clear
    EXPECT_EQ(count.CheckCount(), 4);
    lists.list(one).headerClick(0);   // sorting changes no tick
    EXPECT_EQ(count.CheckCount(), 4);
    EXPECT_EQ(count.checkedText(), u"Currently 4 addresses checked."_s);
    EXPECT_EQ(count.messagesText(), u"4 message(s)"_s);
    EXPECT_EQ(labelWrites, 8);
}

TEST_F(ContactListsTest, WithoutAClickedNodeTheWholeListButtonsChangeNothing)
{
    listOf({u"a@x.org"_s});
    // No node has been clicked, so the active number is 0 although list 1 exists and has a row
    // that could be ticked.
    EXPECT_EQ(lists.ActiveFolder(), 0);
    lists.checkAll();
    EXPECT_EQ(lists.checkCount().CheckCount(), 0);
    EXPECT_EQ(tickedAddresses(lists.list(1)), QStringList());
}

TEST_F(ContactListsTest, TheSendModeAndPackSizeRewriteTheMessageLabel)
{
    ContactListModel &list = lists.list(listOf({u"a@x.org"_s, u"b@x.org"_s, u"c@x.org"_s}));
    list.setAllChecked(true);
    contacts::CheckedCount &count = lists.checkCount();

    // Three ticked addresses in packs of two make two messages, one of them not full. A pack size
    // that is not a number gives XX, and sending separately ignores the pack text, so the 3
    // appears although "abc" is still set.
    count.setSendSeparately(false);
    count.setPackSizeText(u"2"_s);
    EXPECT_EQ(count.messagesText(), u"2 message(s)"_s);
    count.setPackSizeText(u"abc"_s);
    EXPECT_EQ(count.messagesText(), u"XX message(s)"_s);
    count.setSendSeparately(true);
    EXPECT_EQ(count.messagesText(), u"3 message(s)"_s);
    EXPECT_EQ(count.CheckCount(), 3);
}

TEST_F(ContactListsTest, TheNodeClickBringsItsListToTheFront)
{
    const qint16 one = listOf({u"a@x.org"_s});
    const qint16 two = listOf({u"b@x.org"_s});
    QList<qint16> shown;
    QObject::connect(&lists, &ContactLists::activeFolderChanged, [&](qint16 list) { shown << list; });

    click(two);
    click(one);
    // An invalid index must neither emit the signal nor reset the active list, which stays at one.
    lists.NodeClick({});   // no node: nothing happens
    EXPECT_EQ(shown, (QList<qint16>{two, one}));
    EXPECT_EQ(lists.ActiveFolder(), one);
    EXPECT_EQ(&lists.activeList(), &lists.list(one));
}

TEST_F(ContactListsTest, ColumnTitlesReachEveryListAndTheListsMadeLater)
{
    const qint16 before = listOf({});
    const QStringList titles{u"E-posta"_s, u"Ad"_s, u"Soyad"_s, u"\u015eirket"_s, u"Unvan"_s, u"Tam Ad"_s};
    lists.setHeaders(titles);
    const qint16 after = listOf({});

    // List 0 is there without having been added and takes the titles too; the list made after
    // setHeaders must receive them on creation.
    for (const qint16 number : {qint16(0), before, after}) {
        QStringList shown;
        for (int column = 0; column < contacts::contactColumns; ++column)
            shown << lists.list(number).headerData(column, Qt::Horizontal).toString();
        EXPECT_EQ(shown, titles) << "list " << number;
    }
}

TEST_F(ContactListsTest, ThereIsNoListBeyondFolderCount)
{
    listOf({});
    EXPECT_EQ(lists.FolderCount(), 1);
    EXPECT_THROW(lists.list(2), mm::Error);
    EXPECT_THROW(lists.list(-1), mm::Error);
}

TEST_F(ContactListsTest, TheReportNamesTheLogAndCountsAlsoUnloggedAddresses)
{
    // A report needs at least one logged address: counting alone still yields nothing. Once a
    // report is taken, the flag and the count both start again from zero.
    EXPECT_EQ(lists.takeInvalidReport(u"/state/massmail.log"_s), std::nullopt);
    lists.countInvalidAddress();   // counted without logging
    EXPECT_EQ(lists.takeInvalidReport(u"/state/massmail.log"_s), std::nullopt);

    lists.LogInvalidAddress(u"bad"_s, u"somewhere"_s);
    lists.countInvalidAddress();
    EXPECT_EQ(logged, QStringList{u"bad | somewhere"_s});
    EXPECT_TRUE(lists.InvalidLogged());
    EXPECT_EQ(
        lists.takeInvalidReport(u"/state, with comma/massmail.log"_s),
        u"Invalid e-mail addresses were skipped. See the log file for details: /state, with comma/massmail.log\r\n"
        "Number of invalid addresses: 2"_s);
    EXPECT_FALSE(lists.InvalidLogged());
    EXPECT_EQ(lists.InvalidCount(), 0);
}

TEST_F(ContactListsTest, AFailingLogLeavesInvalidLoggedUnset)
{
    // The callback's exception passes through LogInvalidAddress to the caller, and the flag stays
    // unset because nothing was written to the log.
    ContactLists failing([](const QString &, const QString &) { throw mm::Error(u"disk full"_s); });
    EXPECT_THROW(failing.LogInvalidAddress(u"bad"_s, u"here"_s), mm::Error);
    EXPECT_FALSE(failing.InvalidLogged());
}
