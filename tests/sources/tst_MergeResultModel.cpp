/*
 * Exercises the list model that holds the imported rows and the count of checked ones. The tests
 * fill it with replace(), change the ticks through tick(), setData(), checkAll() or uncheckAll(),
 * and then compare three views of the same state: CheckIt(), the last count sent by
 * CheckItChanged, and the rows returned by checkedRows(). A last test, independent of the model,
 * checks the sentence that shows the count.
 */
#include "SourcesFixture.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace sources;

namespace {

// The content depends only on the index, so a test can fill the list with rows(12) and later call
// rows(12) again as the expected value.
QList<QStringList> rows(int count)
{
    QList<QStringList> list;
    for (int i = 0; i < count; ++i)
        list.append({u"user%1@example.org"_s.arg(i), u"Name %1"_s.arg(i)});
    return list;
}

}   // namespace

class MergeResultList : public SourcesTest
{
protected:
    // A count cannot be negative, so -1 stands for "no signal yet" and keeps that apart from a
    // reported 0.
    qint16 lastReported() const { return m_reported.isEmpty() ? qint16(-1) : m_reported.last().at(0).value<qint16>(); }

    // The spy is a member and m_list belongs to the base class, so the list exists before the spy
    // connects and signals are recorded from the start of the test.
    QSignalSpy m_reported{&m_list, &MergeResultModel::CheckItChanged};
};

TEST_F(MergeResultList, KeepsToTheModelRulesThroughImportsChecksAndPictures)
{
    // The tester listens to the model's signals and aborts the process at the first broken rule.
    // It is created before the first replace() so that each later change passes under its eyes.
    QAbstractItemModelTester tester(&m_list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_list.replace({u"Email"_s, u"Name"_s}, rows(3));
    tick({1});
    m_list.checkAll();
    m_list.setPicture(u"picture 3"_s);
    m_list.uncheckAll();
    m_list.replace({u"Email"_s}, {{u"a@example.org"_s}});
    // The picture was set before the second replace(), so it must outlive the rows it was first
    // shown with.
    EXPECT_EQ(m_list.data(m_list.index(0, 0), Qt::DecorationRole).toString(), u"picture 3"_s);
}

TEST_F(MergeResultList, HasNoColumnsBeforeTheFirstImport)
{
    EXPECT_EQ(m_list.columnCount(), 0);
    EXPECT_EQ(m_list.rowCount(), 0);
    EXPECT_EQ(m_list.CheckIt(), 0);
}

TEST_F(MergeResultList, ShowsHeadersValuesAndACheckBoxInColumnOneOnly)
{
    m_list.replace({u"Email"_s, u"Name"_s}, rows(2));
    EXPECT_EQ(m_list.headerData(0, Qt::Horizontal).toString(), u"Email"_s);
    EXPECT_EQ(m_list.headerData(1, Qt::Horizontal).toString(), u"Name"_s);
    EXPECT_EQ(m_list.data(m_list.index(1, 0)).toString(), u"user1@example.org"_s);
    EXPECT_EQ(m_list.data(m_list.index(1, 1)).toString(), u"Name 1"_s);
    EXPECT_EQ(m_list.data(m_list.index(1, 0), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    // An invalid value, unlike Unchecked, tells a view to draw no box at all. Data, flags and
    // setData() must agree on this for the second column.
    EXPECT_FALSE(m_list.data(m_list.index(1, 1), Qt::CheckStateRole).isValid());
    EXPECT_TRUE(m_list.flags(m_list.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(m_list.flags(m_list.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(m_list.setData(m_list.index(0, 1), Qt::Checked, Qt::CheckStateRole));
}

TEST_F(MergeResultList, CheckAllOnAnEmptyListShowsZero)
{
    m_list.checkAll();
    EXPECT_EQ(m_list.CheckIt(), 0);
    // The count was 0 before as well, so this also requires the signal to be sent when the number
    // does not change; otherwise lastReported() would be -1.
    EXPECT_EQ(lastReported(), 0);
}

TEST_F(MergeResultList, CheckAllAndUncheckAllSetTheCountExactly)
{
    m_list.replace({u"Email"_s, u"Name"_s}, rows(12));
    // Two rows are ticked beforehand: adding all twelve to the running count would give 14 instead
    // of 12.
    tick({3, 5});
    m_list.checkAll();
    EXPECT_EQ(m_list.CheckIt(), 12);
    EXPECT_EQ(lastReported(), 12);
    // A view that also reports every row it shows checked must not move the count.
    for (int row = 0; row < 12; ++row)
        m_list.setData(m_list.index(row, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(m_list.CheckIt(), 12);
    EXPECT_EQ(m_list.checkedRows(), rows(12));

    m_list.uncheckAll();
    EXPECT_EQ(m_list.CheckIt(), 0);
    EXPECT_EQ(lastReported(), 0);
    EXPECT_TRUE(m_list.checkedRows().isEmpty());
}

TEST_F(MergeResultList, CheckingAndUncheckingARowMovesTheCountByOne)
{
    m_list.replace({u"Email"_s, u"Name"_s}, rows(5));
    tick({0, 4});
    EXPECT_EQ(m_list.CheckIt(), 2);
    m_list.setData(m_list.index(4, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(m_list.CheckIt(), 1);
    EXPECT_EQ(lastReported(), 1);
    // Row 4 was ticked and cleared again, so only row 0 remains.
    EXPECT_EQ(m_list.checkedRows(), QList<QStringList>{rows(5).at(0)});
}

TEST_F(MergeResultList, ANewContentLeavesNoRowChecked)
{
    m_list.replace({u"Email"_s, u"Name"_s}, rows(4));
    m_list.checkAll();
    m_list.replace({u"Email"_s}, {{u"a@example.org"_s}, {u"b@example.org"_s}});
    // Four rows were checked and only two replace them; a count or tick kept from the old content
    // would show up here or in isChecked() below.
    EXPECT_EQ(m_list.CheckIt(), 0);
    EXPECT_EQ(lastReported(), 0);
    EXPECT_FALSE(m_list.isChecked(0));
    EXPECT_FALSE(m_list.isChecked(1));
    EXPECT_EQ(m_list.columnCount(), 1);
}

TEST(CheckedCountText, IsText30WithTheCount)
{
    // The program folder is kept outside the test object and would outlast this test, so the last
    // line resets it for the tests that run after it in the same process.
    language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    language::LoadLanguageFile(u"ENGLISH"_s);
    EXPECT_EQ(checkedCountText(0), u"Currently 0 addresses checked."_s);
    EXPECT_EQ(checkedCountText(12), u"Currently 12 addresses checked."_s);
    language::setProgramFolder({});
}
