/*
 * Runs the activity log against files in a temporary folder and checks the bytes it leaves there:
 * the records of a click, the trimming of a long log, and the errors when the log or its folder
 * cannot be written. The fixture loads the English texts once for the suite, because the expected
 * records are worded in English, and gives each log a fixed clock. Each test has its own temporary
 * folder.
 */
#include "QtPrinters.h"
#include "host/Error.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "log/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using activitylog::ActivityLog;

class ActivityLogTest : public testing::Test
{
protected:
    // The program folder comes first: the language file is looked up there.
    static void SetUpTestSuite()
    {
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
    }
    static void TearDownTestSuite() { language::setProgramFolder({}); }

    // Two levels below the temporary folder and not made here: a test that does not call writeLog
    // starts without the folder, and the log has to make it.
    QString folder() const { return m_root.filePath(u"state/corvane-mass-mailer"_s); }
    // Each call makes a new object over the same file, with its clock stopped at 14:05:09.
    ActivityLog log() const
    {
        return ActivityLog(folder(), [] { return QDateTime(QDate(2026, 3, 9), QTime(14, 5, 9)); });
    }
    // A missing log reads as empty. Without the Text flag the CR of each line end stays in the
    // bytes.
    QByteArray contents() const
    {
        QFile file(log().path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeLog(int lines, bool finalLineEnd = true) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile file(log().path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 1; i <= lines; ++i)
            file.write("line " + QByteArray::number(i) + (i < lines || finalLineEnd ? "\r\n" : ""));
    }

    QTemporaryDir m_root;
};

TEST_F(ActivityLogTest, AClickWithRejectedAddressesWritesTheRecordsInOrder)
{
    const ActivityLog activity = log();
    activity.TrimActivityLog();   // no log yet: nothing to do
    activity.WriteLogStart();
    activity.LogInvalidAddress(u"bad@@x"_s, u"Outlook:Contacts (Contact Name:Ann Lee)"_s);
    activity.LogInvalidAddress(u"nope"_s, u"/home/u/list.txt Line: 3"_s);
    activity.WriteLogEnd();

    // Splitting at LF leaves the CR on each line, so the comparisons below check the whole line
    // end.
    const QList<QByteArray> lines = contents().split('\n');
    ASSERT_EQ(lines.size(), 12) << contents().constData();   // 11 records lines + what follows the last LF
    const QByteArray separator = QByteArray(103, '-') + '\r';
    EXPECT_EQ(lines[0], separator);
    EXPECT_TRUE(lines[1].endsWith(" Mass mailing session started.\r"));
    EXPECT_TRUE(lines[1].contains("14:05:09")) << lines[1].constData();
    EXPECT_EQ(lines[2], "\r");
    EXPECT_EQ(lines[3], "   - Invalid e-mail address: bad@@x\r");
    EXPECT_EQ(lines[4], "     Source: Outlook:Contacts (Contact Name:Ann Lee)\r");
    EXPECT_EQ(lines[5], "   - Invalid e-mail address: nope\r");
    EXPECT_EQ(lines[6], "     Source: /home/u/list.txt Line: 3\r");
    EXPECT_EQ(lines[7], "\r");
    EXPECT_TRUE(lines[8].endsWith(" Mass mailing session ended.\r"));
    EXPECT_EQ(lines[9], separator);
    EXPECT_EQ(lines[10], "\r");
    EXPECT_EQ(lines[11], "");
}

TEST_F(ActivityLogTest, TheLogLiesInTheStateFolderUnderXdgStateHome)
{
    // The variable holds for the rest of the process; log() is handed its folder and does not go
    // by it.
    qputenv("XDG_STATE_HOME", m_root.filePath(u"state"_s).toUtf8());
    EXPECT_EQ(ActivityLog::defaultFolder(), folder());
    EXPECT_EQ(ActivityLog(ActivityLog::defaultFolder()).path(), folder() + u"/massmail.log"_s);
}

// For a log that is cut, firstKept is lines - 749: 1001 - 749 = 252 and 2000 - 749 = 1251.
struct TrimCase {
    const char *name;
    int lines;
    bool finalLineEnd;
    int firstKept;   // 1: unchanged
    friend void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in testing::Test a second
// time.
class TrimLog : public ActivityLogTest, public testing::WithParamInterface<TrimCase>
{};

TEST_P(TrimLog, CutsALogOfMoreThan1000LinesToItsLast750)
{
    const TrimCase &c = GetParam();
    writeLog(c.lines, c.finalLineEnd);
    const QByteArray before = contents();
    log().TrimActivityLog();

    const QByteArray after = contents();
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(u"mmlog.tmp"_s)));
    if (c.firstKept == 1) {
        EXPECT_EQ(after, before);
        return;
    }
    const QList<QByteArray> lines = after.split('\n');
    // 750 lines that each end in LF split into 751 pieces, the last one empty.
    ASSERT_EQ(lines.size(), 751);
    EXPECT_EQ(lines.first(), "line " + QByteArray::number(c.firstKept) + "\r");
    EXPECT_EQ(lines.at(749), "line " + QByteArray::number(c.lines) + "\r");   // every kept line ends in CR LF
}

INSTANTIATE_TEST_SUITE_P(Table, TrimLog,
                         testing::Values(TrimCase{"exactly_1000_unchanged", 1000, true, 1},
                                         TrimCase{"1001_cut", 1001, true, 252},
                                         TrimCase{"last_line_without_line_end_counts", 1001, false, 252},
                                         TrimCase{"2000_cut", 2000, true, 1251}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ActivityLogTest, AReadOnlyLogRaisesAnErrorNamingTheFile)
{
    // 1001 lines, because a trim leaves 1000 unchanged and would have nothing to write.
    writeLog(1001);
    ASSERT_TRUE(QFile::setPermissions(log().path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = contents();
    // std::function gives the two lambdas, each of its own type, the one type a list needs.
    for (const auto &operation : {std::function<void()>([this] { log().WriteLogStart(); }),
                                  std::function<void()>([this] { log().TrimActivityLog(); })}) {
        try {
            operation();
            ADD_FAILURE() << "a read-only log must raise";
        } catch (const mm::Error &error) {
            EXPECT_TRUE(error.description().contains(log().path())) << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(u"read-only"_s)) << error.description().toStdString();
        }
    }
    EXPECT_EQ(contents(), before);
}

TEST_F(ActivityLogTest, AFolderThatCannotBeMadeRaisesAnError)
{
    QFile blocker(m_root.filePath(u"state"_s));   // a file where the folder must go
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(log().WriteLogEnd(), mm::Error);
    EXPECT_THROW(log().LogInvalidAddress(u"x"_s, u"y"_s), mm::Error);
}
