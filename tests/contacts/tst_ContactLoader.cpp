/*
 * Checks how cards written into a folder store turn into tree nodes, list rows, log entries and
 * progress steps. A test first writes its cards, then runs the loader and compares what it left in
 * the lists, the log and the recorded progress values. Two wrapper classes can stand between
 * loader and store to make chosen properties of chosen contacts unreadable. The tests pin down a
 * difference in how faults are met: the default folder drops the faulty contact or text and reads
 * on, while a fault in a folder below ends the reading at that level.
 */
#include "ContactFixture.h"
#include "LogCapture.h"
#include "host/Redemption.h"

#include <functional>

namespace {

// A contact wrapper that cannot read the properties `fails` names for a contact (by its entry
// id); everything else it reads through the store's own wrapper.
class FaultyContactReader final : public host::SafeContactItem
{
public:
    using Fails = std::function<bool(const QString &entryId, const QString &property)>;
    FaultyContactReader(std::shared_ptr<host::SafeContactItem> real, Fails fails)
        : m_real(std::move(real)), m_fails(std::move(fails))
    {
    }
    // The item is handed to the real wrapper, so the entry id that read asks for belongs to the
    // contact being read at that moment.
    void setItem(std::shared_ptr<host::Item> contact) override { m_real->setItem(std::move(contact)); }
    QString Email1Address() const override { return read(u"Email1Address"_s, &SafeContactItem::Email1Address); }
    QString FirstName() const override { return read(u"FirstName"_s, &SafeContactItem::FirstName); }
    QString LastName() const override { return read(u"LastName"_s, &SafeContactItem::LastName); }
    QString CompanyName() const override { return read(u"CompanyName"_s, &SafeContactItem::CompanyName); }
    // The entry id is read through the same check as the other properties, so a test can make it
    // fail as well.
    QString Email1EntryID() const override { return read(u"Email1EntryID"_s, &SafeContactItem::Email1EntryID); }
    QString Title() const override { return read(u"Title"_s, &SafeContactItem::Title); }
    QString FullName() const override { return read(u"FullName"_s, &SafeContactItem::FullName); }

private:
    // Looks up the contact's entry id on the real wrapper, not through this class, so the id still
    // identifies the contact when Email1EntryID is itself the failing property. The getter is a
    // pointer to a virtual member, so calling it on m_real runs the real wrapper's version.
    QString read(const QString &property, QString (SafeContactItem::*get)() const) const
    {
        if (m_fails(m_real->Email1EntryID(), property))
            throw mm::Error(u"The property %1 cannot be read."_s.arg(property));
        return (*m_real.*get)();
    }

    std::shared_ptr<host::SafeContactItem> m_real;
    Fails m_fails;
};

// Creates what the store's factory creates, with FaultyContactReader wrappers.
class FaultyFactory final : public host::ObjectFactory
{
public:
    FaultyFactory(host::ObjectFactory &real, FaultyContactReader::Fails fails) : m_real(real), m_fails(std::move(fails))
    {
    }
    // Only contact wrappers are replaced; an object for another program id is passed on unchanged.
    // Each replacement gets its own copy of the predicate.
    std::shared_ptr<host::HostObject> CreateObject(const QString &progId) override
    {
        std::shared_ptr<host::HostObject> made = m_real.CreateObject(progId);
        if (progId != host::progIdSafeContactItem)
            return made;
        // Relies on the real factory returning a SafeContactItem for this id: the cast gives null
        // for another type, and the reader calls through the pointer without testing it.
        return std::make_shared<FaultyContactReader>(std::dynamic_pointer_cast<host::SafeContactItem>(made), m_fails);
    }

private:
    // Held by reference, so the real factory has to outlive this one.
    host::ObjectFactory &m_real;
    FaultyContactReader::Fails m_fails;
};

QByteArray valid(const QString &name, const QString &uid = {})
{
    return vcard({name + u"@example.org"_s, name, u"Valid"_s, uid});
}

// The double @ makes the address invalid without being blank, and that difference decides whether
// a contact is counted and logged. The last name Bad comes back in the log text, as in "Contact
// Name:top Bad".
QByteArray invalid(const QString &name)
{
    return vcard({name + u"@@bad"_s, name, u"Bad"_s, {}});
}

}   // namespace

class ContactLoaderTest : public ContactFixture
{};

TEST_F(ContactLoaderTest, FoldersAreNumberedInPreOrderAndReadChildrenFirst)
{
    // Each folder gets one valid and one invalid contact: the valid one shows which list it
    // reached, the invalid one leaves a log entry that shows when its folder was read.
    writeCards({}, u"c.vcf"_s, {valid(u"top"_s), invalid(u"top"_s)});
    writeCards(u"A"_s, u"c.vcf"_s, {valid(u"a"_s), invalid(u"a"_s)});
    writeCards(u"A/A1"_s, u"c.vcf"_s, {valid(u"a1"_s), invalid(u"a1"_s)});
    writeCards(u"B"_s, u"c.vcf"_s, {valid(u"b"_s), invalid(u"b"_s)});

    load(u"Yes"_s);

    // The indentation stands for the depth in the tree. A1 has number 3 although its contacts are
    // read before those of A, so a folder is numbered before the loader goes below it.
    EXPECT_EQ(nodes(), (QStringList{u"xyz 1 Contacts"_s, u"  xyz 2 A"_s, u"    xyz 3 A1"_s, u"  xyz 4 B"_s}));
    EXPECT_EQ(addresses(1), QStringList{u"top@example.org"_s});
    EXPECT_EQ(addresses(2), QStringList{u"a@example.org"_s});
    EXPECT_EQ(addresses(3), QStringList{u"a1@example.org"_s});
    EXPECT_EQ(addresses(4), QStringList{u"b@example.org"_s});
    // The log shows the reading order: the default folder first, a folder's own items after
    // those of the folders below it.
    EXPECT_EQ(logEntries(),
              (QStringList{u"top@@bad | Outlook:Contacts (Contact Name:top Bad)"_s,
                           u"a1@@bad | Outlook:Contacts\\A1 (Contact Name:a1 Bad)"_s,
                           u"a@@bad | Outlook:Contacts\\A (Contact Name:a Bad)"_s,
                           u"b@@bad | Outlook:Contacts\\B (Contact Name:b Bad)"_s}));
    // Four folders with two contacts each make 8. The maximum is announced once, for the whole
    // tree, and invalid contacts move the bar as valid ones do.
    EXPECT_EQ(maxima, QList<int>{8});
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(lists.FolderCount(), 4);
    EXPECT_EQ(lists.ActiveFolder(), 1);
    EXPECT_TRUE(lists.list(1).isSorted());
    EXPECT_EQ(lists.InvalidCount(), 4);
}

TEST_F(ContactLoaderTest, ARowCarriesTheContactsTexts)
{
    // The spaces around the address must be gone in the row, and the key is the card's uid with
    // "uid:" in front.
    writeCards({}, u"c.vcf"_s, {vcard({u"  ann@example.org  "_s, u"Ann"_s, u"Lee"_s, u"ann-1"_s})});
    load(u"No"_s);

    const contacts::ContactRow &row = lists.list(1).row(0);
    EXPECT_EQ(QStringList(row.columns.begin(), row.columns.end()),
              (QStringList{u"ann@example.org"_s, u"Ann"_s, u"Lee"_s, u"Ann Ltd"_s, u"Lee title"_s, u"Ann Lee"_s}));
    EXPECT_EQ(row.key, u"uid:ann-1"_s);
    EXPECT_FALSE(row.checked);
}

TEST_F(ContactLoaderTest, AnEmptyDefaultFolderGivesOneNodeAndAProgressMaximumOfOne)
{
    load(u"Yes"_s);

    EXPECT_EQ(nodes(), QStringList{u"xyz 1 Contacts"_s});
    EXPECT_EQ(lists.list(1).rowCount(), 0);
    // With no contacts the maximum is still 1, not 0, and no step is taken. The empty folder
    // nevertheless gets its node and becomes the active list.
    EXPECT_EQ(maxima, QList<int>{1});
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(lists.ActiveFolder(), 1);
}

TEST_F(ContactLoaderTest, AGroupGetsNoRowButMovesTheBarOn)
{
    writeCards({}, u"c.vcf"_s, {valid(u"ann"_s), groupCard, valid(u"bob"_s)});
    load(u"Yes"_s);

    EXPECT_EQ(addresses(1), (QStringList{u"ann@example.org"_s, u"bob@example.org"_s}));
    // The group is included in the maximum, so it has to take a step as well; otherwise the bar
    // would stop at 2 of 3.
    EXPECT_EQ(maxima, QList<int>{3});
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(logEntries(), QStringList());
}

// One value of the logging setting and whether an invalid address in a sub-folder is logged under
// it. PrintTo makes the test framework show the short name when a case fails.
struct LoggingCase {
    const char *name;
    QString setLogging;
    bool subFolderLogged;
    friend void PrintTo(const LoggingCase &c, std::ostream *os) { *os << c.name; }
};

class LoggingSetting : public ContactFixture, public testing::WithParamInterface<LoggingCase>
{};

TEST_P(LoggingSetting, DecidesOnlyForTheFoldersBelowTheDefaultFolder)
{
    // The default folder holds an address of spaces, an empty one, an invalid one and a valid one.
    // Only the invalid one may be logged, and that happens whatever the setting says.
    writeCards({}, u"c.vcf"_s,
               {vcard({u"   "_s, u"Blank"_s, u"Spaces"_s, {}}), vcard({QString(), u"No"_s, u"Address"_s, {}}),
                vcard({u"ann@@bad"_s, u"Ann"_s, u"Bad"_s, {}}), valid(u"good"_s)});
    writeCards(u"Friends"_s, u"c.vcf"_s,
               {vcard({u"  "_s, u"Blank"_s, u"Too"_s, {}}), vcard({u"cy@@bad"_s, u"Cy"_s, u"Worse"_s, {}})});

    load(GetParam().setLogging);

    QStringList expected{u"ann@@bad | Outlook:Contacts (Contact Name:Ann Bad)"_s};
    if (GetParam().subFolderLogged)
        expected << u"cy@@bad | Outlook:Contacts\\Friends (Contact Name:Cy Worse)"_s;
    EXPECT_EQ(logEntries(), expected);
    EXPECT_EQ(lists.InvalidCount(), 2);   // counted whether logged or not; blank ones never
    EXPECT_TRUE(lists.InvalidLogged());
    EXPECT_EQ(addresses(1), QStringList{u"good@example.org"_s});
    EXPECT_EQ(lists.list(2).rowCount(), 0);
}

// Only the exact text "Yes" switches logging on for sub-folders; "yes" in lower case acts like
// "No". Case names use letters, digits and underscores because they become part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Table, LoggingSetting,
                         testing::Values(LoggingCase{"Yes", u"Yes"_s, true}, LoggingCase{"No", u"No"_s, false},
                                         LoggingCase{"lower_case_yes", u"yes"_s, false},
                                         LoggingCase{"empty", QString(), false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactLoaderTest, NothingIsLoggedWithoutInvalidAddresses)
{
    writeCards({}, u"c.vcf"_s, {vcard({u" "_s, u"Blank"_s, u"Only"_s, {}})});
    load(u"Yes"_s);

    EXPECT_EQ(logEntries(), QStringList());
    EXPECT_FALSE(lists.InvalidLogged());
    EXPECT_EQ(lists.InvalidCount(), 0);
}

TEST_F(ContactLoaderTest, TheDefaultFolderSkipsADuplicateEntryIdAndABrokenCard)
{
    // The third card has the uid of the first and the second cannot be read; a valid card follows
    // them, to show that the default folder carries on after both faults.
    writeCards({}, u"c.vcf"_s,
               {valid(u"first"_s, u"same"_s), brokenCard,
                vcard({u"second@example.org"_s, u"Second"_s, u"Dup"_s, u"same"_s}), valid(u"after"_s, u"other"_s)});
    writeCards(u"Sub"_s, u"c.vcf"_s, {valid(u"sub"_s)});

    load(u"Yes"_s);

    EXPECT_EQ(addresses(1), (QStringList{u"after@example.org"_s, u"first@example.org"_s}));   // sorted
    const contacts::ContactListModel &list = lists.list(1);
    EXPECT_EQ(list.row(1).columns[1], u"first"_s);   // the duplicate changed nothing
    EXPECT_EQ(list.row(1).key, u"uid:same"_s);
    EXPECT_EQ(nodes(), (QStringList{u"xyz 1 Contacts"_s, u"  xyz 2 Sub"_s}));
    EXPECT_EQ(addresses(2), QStringList{u"sub@example.org"_s});
    // Four cards here and one in Sub: the duplicate and the broken card count as steps although
    // they give no row.
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(logEntries(), QStringList());
}

TEST_F(ContactLoaderTest, AnUnreadablePropertyIsEmptyNeverThePreviousContacts)
{
    // A fully readable contact comes first, so a text left over from it would show: without the
    // reset, bob's row would read Ann and Ann Ltd where it has to be empty.
    writeCards({}, u"c.vcf"_s,
               {vcard({u"ann@example.org"_s, u"Ann"_s, u"Lee"_s, u"ann"_s}),
                vcard({u"bob@example.org"_s, u"Bob"_s, u"Ray"_s, u"bob"_s}),
                vcard({u"cy@example.org"_s, u"Cy"_s, u"Fox"_s, u"cy"_s}),
                vcard({u"dee@example.org"_s, u"Dee"_s, u"Kim"_s, u"dee"_s})});
    // Bob loses two texts and keeps his row, cy loses the entry id and gets a row with an empty
    // key, and dee loses the address and gets no row. Four contacts therefore give three rows.
    FaultyFactory factory(*m_factory, [](const QString &entryId, const QString &property) {
        return (entryId == u"uid:bob"_s && (property == u"FirstName"_s || property == u"CompanyName"_s))
            || (entryId == u"uid:cy"_s && property == u"Email1EntryID"_s)
            || (entryId == u"uid:dee"_s && property == u"Email1Address"_s);
    });

    load(u"Yes"_s, &factory);

    QStringList rows;
    const contacts::ContactListModel &list = lists.list(1);
    for (int row = 0; row < list.rowCount(); ++row)
        rows << QStringList(list.row(row).columns.begin(), list.row(row).columns.end()).join(u'|') + u" key="_s
                + list.row(row).key;
    EXPECT_EQ(rows,
              (QStringList{u"ann@example.org|Ann|Lee|Ann Ltd|Lee title|Ann Lee key=uid:ann"_s,
                           u"bob@example.org||Ray||Ray title|Bob Ray key=uid:bob"_s,
                           u"cy@example.org|Cy|Fox|Cy Ltd|Fox title|Cy Fox key="_s}));
    EXPECT_EQ(logEntries(), QStringList());   // an unreadable address is a blank one
    EXPECT_EQ(lists.InvalidCount(), 0);
}

// A fault in folder P/A ends the reading of P's sub-folders: A keeps the rows before the fault,
// its later sibling B gets no node; the level above reads P's own items and goes on with Q.
struct SubFolderFault {
    const char *name;
    QByteArray card;
    friend void PrintTo(const SubFolderFault &c, std::ostream *os) { *os << c.name; }
};

class SubFolderFaultTest : public ContactFixture, public testing::WithParamInterface<SubFolderFault>
{};

TEST_P(SubFolderFaultTest, EndsThatSubFoldersCall)
{
    writeCards({}, u"c.vcf"_s, {valid(u"top"_s)});
    writeCards(u"P"_s, u"c.vcf"_s, {valid(u"p"_s)});
    // The fault stands between two good contacts, so the list shows both halves of the rule: a1
    // was added before it and stays, a3 comes after it and is never read.
    writeCards(u"P/A"_s, u"c.vcf"_s, {valid(u"a1"_s, u"a1"_s), GetParam().card, valid(u"a3"_s, u"a3"_s)});
    writeCards(u"P/B"_s, u"c.vcf"_s, {valid(u"b"_s)});
    writeCards(u"Q"_s, u"c.vcf"_s, {valid(u"q"_s)});
    // Matters for the unreadable_property case only; in the other two no contact has this entry
    // id, so the wrapper passes everything through.
    FaultyFactory factory(*m_factory, [](const QString &entryId, const QString &property) {
        return entryId == u"uid:unreadable"_s && property == u"LastName"_s;
    });

    load(u"Yes"_s, &factory);

    EXPECT_EQ(nodes(), (QStringList{u"xyz 1 Contacts"_s, u"  xyz 2 P"_s, u"    xyz 3 A"_s, u"  xyz 4 Q"_s}));
    EXPECT_EQ(addresses(1), QStringList{u"top@example.org"_s});
    EXPECT_EQ(addresses(2), QStringList{u"p@example.org"_s});
    EXPECT_EQ(addresses(3), QStringList{u"a1@example.org"_s});
    EXPECT_EQ(addresses(4), QStringList{u"q@example.org"_s});
    EXPECT_EQ(lists.FolderCount(), 4);
    // One contact each in the default folder, P, B and Q and three in A make 7. The bar ends two
    // short of that, because a3 and b are not reached.
    EXPECT_EQ(maxima, QList<int>{7});
    EXPECT_EQ(steps, 5);   // top, a1, the fault, p, q
}

// Three different faults with the same outcome. The duplicate repeats the uid a1 of the first card
// in P/A, so it clashes within that list.
INSTANTIATE_TEST_SUITE_P(
    Table, SubFolderFaultTest,
    testing::Values(SubFolderFault{"duplicate_entry_id", vcard({u"dup@example.org"_s, u"Dup"_s, u"Licate"_s, u"a1"_s})},
                    SubFolderFault{"broken_card", brokenCard},
                    SubFolderFault{"unreadable_property",
                                   vcard({u"u@example.org"_s, u"Un"_s, u"Readable"_s, u"unreadable"_s})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactLoaderTest, AnInvalidAddressBelowEndsTheCallWhenTheLogFails)
{
    // A and B lie directly below the default folder and are read by the same call, so a failure in
    // A also costs B its list. In A the row for a1 was added before the failure and remains.
    writeCards(u"A"_s, u"c.vcf"_s, {valid(u"a1"_s), invalid(u"a2"_s), valid(u"a3"_s)});
    writeCards(u"B"_s, u"c.vcf"_s, {valid(u"b"_s)});
    writeCards({}, u"c.vcf"_s, {invalid(u"top"_s), valid(u"top"_s)});
    contacts::ContactLists failingLog([](const QString &, const QString &) { throw mm::Error(u"disk full"_s); });
    contacts::ContactLoader loader(ports(*m_factory), failingLog, u"Yes"_s);
    // Has to exist before the loader runs, since the skipped failures can be seen only as messages
    // in this logging category.
    const LogCapture log("corvane.contacts");

    loader.StartProcedure();

    // Both skipped failures are logged: the step of the default folder and the call for A.
    EXPECT_EQ(log.messages().filter(u"disk full"_s).size(), 2) << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(failingLog.list(1).rowCount(), 1);   // the default folder goes on after the failed log
    EXPECT_EQ(failingLog.InvalidCount(), 1);   // counted although its log failed; in A the failure ends the call first
    EXPECT_FALSE(failingLog.InvalidLogged());
    EXPECT_EQ(failingLog.FolderCount(), 2);   // B gets no list
    EXPECT_EQ(failingLog.list(2).rowCount(), 1);
}

TEST_F(ContactLoaderTest, StartingTwiceMakesNoSecondSentItemsFolder)
{
    load(u"Yes"_s);
    EXPECT_EQ(sentItemsFolders(), QStringList{contacts::sentFolderName});

    // A fresh set of lists on the same store: the second start finds the folder made by the first
    // one, and its own lists begin again at number 1.
    contacts::ContactLists again([](const QString &, const QString &) {});
    contacts::ContactLoader loader(ports(*m_factory), again, u"Yes"_s);
    EXPECT_TRUE(loader.StartProcedure());
    EXPECT_EQ(sentItemsFolders(), QStringList{contacts::sentFolderName});
    EXPECT_EQ(again.ActiveFolder(), 1);
}

TEST_F(ContactLoaderTest, WithoutTheApplicationTheStartFailsAndTheReadingLeavesAnEmptyList)
{
    // Replaces the fixture's factory by one that offers no application object, over the same
    // store, so the contact written below exists but cannot be reached.
    host::local::LocalObjectFactory noApplication(*m_store, m_delivery, {u"Me"_s, u"me@example.org"_s});
    writeCards({}, u"c.vcf"_s, {valid(u"ann"_s)});

    contacts::ContactLoader loader(ports(noApplication), lists, u"Yes"_s);
    EXPECT_THROW(loader.StartProcedure(), mm::Error);

    // StartProcedure lets the error out, whereas LoadContacts returns normally. It leaves list 1
    // without a tree node, so FolderCount is 1 while the tree is empty and no list is active.
    loader.LoadContacts();
    EXPECT_EQ(nodes(), QStringList());
    EXPECT_EQ(lists.FolderCount(), 1);
    EXPECT_EQ(lists.list(1).rowCount(), 0);
    EXPECT_EQ(lists.ActiveFolder(), 0);
    EXPECT_EQ(maxima, QList<int>{1});
    EXPECT_EQ(loader.goOutlook(), nullptr);
}

// A folder with more contacts than a list holds: the first 32,767 are listed, the folder is
// noted for the report, and the sub-folders are read all the same.
TEST_F(ContactLoaderTest, AFolderOverTheLimitIsNotedAndTheRestStillLoads)
{
    QList<QByteArray> cards;
    // Each card has an address and a uid of its own, so none is dropped as a duplicate and the
    // limit alone accounts for the three rows that are left out.
    for (int i = 1; i <= contacts::maxRows + 3; ++i)
        cards.append(vcard({u"p%1@example.org"_s.arg(i), u"P"_s, u"Q"_s, u"p-%1"_s.arg(i)}));
    writeCards({}, u"many.vcf"_s, cards);
    writeCards(u"Team"_s, u"t.vcf"_s, {vcard({u"team@example.org"_s, u"T"_s, u"M"_s, u"t-1"_s})});
    load(u"No"_s);

    EXPECT_EQ(lists.list(1).rowCount(), contacts::maxRows);
    EXPECT_EQ(addresses(2), QStringList{u"team@example.org"_s});
    const QList<contacts::ContactLists::OverLimit> over = lists.takeOverLimit();
    ASSERT_EQ(over.size(), 1);
    EXPECT_EQ(over.first().folder, u"Contacts"_s);
    // The number noted is what the folder holds, 32,770, not the number of rows listed. Taking the
    // notes also clears them, so the second call returns nothing.
    EXPECT_EQ(over.first().items, contacts::maxRows + 3);
    EXPECT_TRUE(lists.takeOverLimit().isEmpty());
}
