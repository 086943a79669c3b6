/*
 * Checks how a contacts directory is presented as a folder object: its .vcf cards become items and
 * its directories become subfolders. Each test fills a temporary directory, builds a ContactFolder
 * on it and walks the collections, which count from 1. Small helpers turn a collection into a list
 * of strings, so order, kind and failures are compared in one step. A card that cannot be read
 * keeps its place and throws when it is fetched. Files have to be in place before a folder object
 * first reads them, since it holds on to what it has read.
 */
#include "QtPrinters.h"
#include "host/Error.h"
#include "host/local/ContactFolder.h"
#include "host/local/LocalSafeContactItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::local::ContactFolder;
using host::local::LocalSafeContactItem;

namespace {

// A contacts folder in a temporary directory, filled with the sample cards.
class ContactFolderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Creates missing parents too, so "beta/inner" makes both levels.
    void makeDir(const QString &relative)
    {
        ASSERT_TRUE(QDir(m_root.path()).mkpath(relative)) << relative.toStdString();
    }

    // TEST_DATA_DIR is a string literal set by the build and joined to the path at compile time.
    // QFile::copy does not overwrite, so using a target name twice in one test fails.
    void copySample(const char *sample, const QString &relative)
    {
        const QString from = QString::fromUtf8(TEST_DATA_DIR "/host/vcard/") + QString::fromUtf8(sample);
        ASSERT_TRUE(QFile::copy(from, path(relative))) << sample;
    }

    void writeFile(const QString &relative, const QByteArray &data)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir m_root;
};

// Collections count from 1 and include Count(), unlike Qt lists. The order is kept as found,
// because several tests compare it.
QStringList folderNames(host::FolderCollection &folders)
{
    QStringList names;
    for (int i = 1; i <= folders.Count(); ++i)
        names << folders.Item(i)->Name();
    return names;
}

// The seven texts a SafeContactItem reads, in the order of its interface.
QStringList contactTexts(const std::shared_ptr<host::Item> &item)
{
    // The positions matter to the callers: 0 is the address, 4 the entry ID and the last one the
    // full name. setItem throws for an item that is not a contact, so this function throws for a
    // group.
    LocalSafeContactItem safe;
    safe.setItem(item);
    return {safe.Email1Address(), safe.FirstName(), safe.LastName(), safe.CompanyName(),
            safe.Email1EntryID(), safe.Title(),     safe.FullName()};
}

// Each item as the contact reader meets it: a contact's full name, another item's type
// name, or "error" for an item that cannot be read.
QStringList describeItems(host::ItemCollection &items)
{
    // The try block is inside the loop, so a broken card gives one "error" line and the items
    // after it are still described.
    QStringList lines;
    for (int i = 1; i <= items.Count(); ++i) {
        try {
            const std::shared_ptr<host::Item> item = items.Item(i);
            lines << (item->TypeName() == u"ContactItem"_s ? contactTexts(item).last() : item->TypeName());
        } catch (const mm::Error &) {
            lines << u"error"_s;
        }
    }
    return lines;
}

// Both a broken card, which throws when fetched, and a group, which is refused by the contact
// reader, become an empty entry. The list therefore stays in step with the item numbers.
QStringList entryIds(host::ItemCollection &items)
{
    QStringList ids;
    for (int i = 1; i <= items.Count(); ++i) {
        try {
            ids << contactTexts(items.Item(i))[4];
        } catch (const mm::Error &) {
            ids << QString();
        }
    }
    return ids;
}

TEST_F(ContactFolderTest, ItemsFollowTheFileNamesThenThePlaceInTheFile)
{
    // "A.VCF" and "a.vcf" differ only in case: they are ordered by an exact comparison, the
    // capital first, and both count as card files. This needs a file system that tells the two
    // names apart.
    copySample("several-with-groups.vcf", u"b.vcf"_s);
    copySample("preferred-4.0.vcf", u"A.VCF"_s);
    copySample("folded-3.0.vcf", u"a.vcf"_s);
    copySample("outlook-2.1-quoted-printable.vcf", u"notes.txt"_s);
    copySample("outlook-2.1-quoted-printable.vcf", u"c.vcf.bak"_s);
    copySample("outlook-2.1-quoted-printable.vcf", u".hidden.vcf"_s);
    // A directory whose name ends in .vcf is a subfolder and must not be read as a card file.
    makeDir(u"folder.vcf"_s);

    ContactFolder folder(m_root.path());
    // Item 1 comes from A.VCF, item 2 from a.vcf, and the other five from b.vcf in the order they
    // have in the file. The last is a contact without any name, so its text is empty.
    EXPECT_EQ(describeItems(folder.Items()),
              (QStringList{u"Jane Q. Doe"_s, u"Hans-Jürgen Müller-Lüdenscheidt"_s, u"Ali Veli"_s, u"DistListItem"_s,
                           u"DistListItem"_s, u"Only A Name"_s, QString()}));
    EXPECT_EQ(folderNames(folder.Folders()), QStringList{u"folder.vcf"_s});
}

TEST_F(ContactFolderTest, ContactsAndGroupsAreTheirOwnClasses)
{
    copySample("several-with-groups.vcf", u"x.vcf"_s);
    ContactFolder folder(m_root.path());
    const auto contact = folder.Items().Item(1);
    // The sample's second entry is a group. It takes an item number like a contact does, so code
    // that walks the items has to look at the class first.
    const auto group = folder.Items().Item(2);
    EXPECT_EQ(contact->Class(), host::olContact);
    EXPECT_EQ(contact->TypeName(), u"ContactItem"_s);
    EXPECT_EQ(group->Class(), host::olDistributionList);
    EXPECT_EQ(group->TypeName(), u"DistListItem"_s);
}

TEST_F(ContactFolderTest, SubFoldersAreSortedWithoutRegardToCaseThenExactly)
{
    // Names are compared as text, so "10" comes before "9". "Alpha" and "alpha" are equal without
    // regard to case, and the exact comparison then puts the capital first.
    for (const QString &name : {u"beta"_s, u"Alpha"_s, u"alpha"_s, u"Gamma"_s, u"10"_s, u"9"_s, u".hidden"_s})
        makeDir(name);
    makeDir(u"beta/inner"_s);
    writeFile(u"Delta"_s, "not a folder");

    ContactFolder folder(m_root.path());
    EXPECT_EQ(folder.Name(), QDir(m_root.path()).dirName());
    EXPECT_EQ(folderNames(folder.Folders()),
              (QStringList{u"10"_s, u"9"_s, u"Alpha"_s, u"alpha"_s, u"beta"_s, u"Gamma"_s}));
    // Number 5 in the sorted list is "beta", whose own subfolders are listed separately and do not
    // show up in the parent.
    EXPECT_EQ(folderNames(folder.Folders().Item(5)->Folders()), QStringList{u"inner"_s});
}

TEST_F(ContactFolderTest, LinkedFoldersAreReadUnlessTheyLeadBackUp)
{
    // This directory lies outside the store, so the link to it leads to new content and not back
    // to a folder already being walked.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TEST_DATA_DIR "/host/vcard/preferred-4.0.vcf"),
                            elsewhere.filePath(u"jane.vcf"_s)));
    makeDir(u"store/Contacts/inner"_s);
    ASSERT_TRUE(QFile::link(elsewhere.path(), path(u"store/Contacts/inner/address-book"_s)));
    ASSERT_TRUE(QFile::link(path(u"store/Contacts"_s), path(u"store/Contacts/inner/up"_s)));
    // A relative target is resolved from the directory that holds the link, so this one points at
    // "inner" itself. Following it, or the links to the two folders above, would make a walk
    // through the subfolders endless.
    ASSERT_TRUE(QFile::link(u"."_s, path(u"store/Contacts/inner/here"_s)));
    ASSERT_TRUE(QFile::link(path(u"store"_s), path(u"store/Contacts/inner/top"_s)));

    ContactFolder contacts(path(u"store/Contacts"_s));
    const auto inner = contacts.Folders().Item(1);
    EXPECT_EQ(folderNames(inner->Folders()), QStringList{u"address-book"_s});
    EXPECT_EQ(describeItems(inner->Folders().Item(1)->Items()), QStringList{u"Jane Q. Doe"_s});
}

TEST_F(ContactFolderTest, AddCreatesTheDirectoryInItsPlaceAndOnlyOnce)
{
    makeDir(u"beta"_s);
    ContactFolder folder(m_root.path());
    ASSERT_EQ(folder.Folders().Count(), 1);

    // The collection was already read with one entry, so Add has to update it in memory as well as
    // on disk. The new folder goes to its sorted place: "Alpha" becomes number 1 and "beta" moves
    // to 2.
    const auto added = folder.Folders().Add(u"Alpha"_s);
    EXPECT_EQ(added->Name(), u"Alpha"_s);
    EXPECT_TRUE(QFileInfo(path(u"Alpha"_s)).isDir());
    EXPECT_EQ(folderNames(folder.Folders()), (QStringList{u"Alpha"_s, u"beta"_s}));
    // Compares pointers: the collection must hand out the very object that Add returned, not a
    // second one for the same directory.
    EXPECT_EQ(folder.Folders().Item(1), added);
    EXPECT_EQ(added->Items().Count(), 0);

    EXPECT_THROW(folder.Folders().Add(u"Alpha"_s), mm::Error);
    // A new folder object refuses a name that exists on disk although this object did not create
    // it. The next case does the same for a plain file of that name.
    EXPECT_THROW(ContactFolder(m_root.path()).Folders().Add(u"beta"_s), mm::Error);
    writeFile(u"taken"_s, "a file");
    EXPECT_THROW(folder.Folders().Add(u"taken"_s), mm::Error);
    EXPECT_EQ(folderNames(ContactFolder(m_root.path()).Folders()), (QStringList{u"Alpha"_s, u"beta"_s}));
}

struct BadNameCase {
    const char *name;
    const char *folderName;
};

// Prints the case name when a test fails; without it GoogleTest would show the bytes of the two
// pointers.
void PrintTo(const BadNameCase &c, std::ostream *os)
{
    *os << c.name;
}

// The first text becomes part of the test name, where GoogleTest allows only letters, digits and
// underscores; the second is the folder name to try.
const BadNameCase badNameCases[] = {
    {"Empty", ""},    {"Dot", "."},         {"DotDot", ".."},           {"Hidden", ".config"},
    {"Slash", "a/b"}, {"Absolute", "/tmp"}, {"Climbing", "../outside"},
};

// Combines the temporary directory of the fixture with the parameter, so the cases share its
// helpers.
class ContactFolderBadName : public ContactFolderTest, public testing::WithParamInterface<BadNameCase>
{};

TEST_P(ContactFolderBadName, AddRefusesItAndCreatesNothing)
{
    // With "a" present, "a/b" could be created on disk, so that case shows the name itself being
    // refused and not a missing parent.
    makeDir(u"a"_s);
    ContactFolder folder(m_root.path());
    // A plain try block is used instead of EXPECT_THROW because the text of the error is checked
    // too.
    try {
        folder.Folders().Add(QString::fromUtf8(GetParam().folderName));
        ADD_FAILURE() << "Add accepted the name";
    } catch (const mm::Error &error) {
        EXPECT_TRUE(error.description().contains(u"cannot be a folder name"_s)) << error.description().toStdString();
    }
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"a"_s});
    EXPECT_EQ(QDir(path(u"a"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Names, ContactFolderBadName, testing::ValuesIn(badNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContactFolderTest, ABrokenCardThrowsNamingFileAndFaultWhileItsNeighboursRead)
{
    copySample("broken-among-good.vcf", u"mixed.vcf"_s);
    ContactFolder folder(m_root.path());
    host::ItemCollection &items = folder.Items();
    // Six places are reported although three cards are broken: a failure uses up its number, so
    // "Third Good" is item 6 and not item 3.
    EXPECT_EQ(describeItems(items),
              (QStringList{u"First Good"_s, u"error"_s, u"Second Good"_s, u"error"_s, u"error"_s, u"Third Good"_s}));
    try {
        // The folder has one file, so item 4 is also contact 4 of that file. The line in the
        // message is counted from the start of the file, not from the start of the card.
        items.Item(4);
        ADD_FAILURE() << "the broken card was read";
    } catch (const mm::Error &error) {
        EXPECT_EQ(error.description(),
                  u"Contact 4 of the file %1 cannot be read: line 19: the quoted-printable "
                  "value of FN is broken."_s.arg(path(u"mixed.vcf"_s)));
    }
}

TEST_F(ContactFolderTest, AnIndexOutsideTheCollectionThrows)
{
    copySample("preferred-4.0.vcf", u"one.vcf"_s);
    makeDir(u"sub"_s);
    ContactFolder folder(m_root.path());
    // With one item and one subfolder only index 1 is valid: 0 is the usual slip from counting
    // like a list, 2 is just past the end and -1 is negative.
    for (const int index : {0, 2, -1}) {
        EXPECT_THROW(folder.Items().Item(index), mm::Error) << index;
        EXPECT_THROW(folder.Folders().Item(index), mm::Error) << index;
    }
}

TEST_F(ContactFolderTest, EntryIdsComeFromTheUidOrElseFromFileAndPlace)
{
    copySample("several-with-groups.vcf", u"several.vcf"_s);
    copySample("broken-among-good.vcf", u"tail.vcf"_s);
    // The first five entries belong to several.vcf and the other six to tail.vcf. Groups and
    // broken cards still count for the number after "#", so the first contact without a UID in
    // several.vcf is #4. The same UID in both files gives the same ID twice; it is not made
    // unique.
    const QStringList expected{u"uid:shared-uid-1"_s,
                               QString(),
                               QString(),
                               u"file:several.vcf#4"_s,
                               u"file:several.vcf#5"_s,
                               u"file:tail.vcf#1"_s,
                               QString(),
                               u"file:tail.vcf#3"_s,
                               QString(),
                               QString(),
                               u"uid:shared-uid-1"_s};
    EXPECT_EQ(entryIds(ContactFolder(m_root.path()).Items()), expected);
    // The second folder object must arrive at the same IDs, so they depend on the files alone and
    // can be compared between two reads.
    EXPECT_EQ(entryIds(ContactFolder(m_root.path()).Items()), expected);
}

TEST_F(ContactFolderTest, FilesAreReadOncePerFolderObject)
{
    copySample("preferred-4.0.vcf", u"jane.vcf"_s);
    ContactFolder folder(m_root.path());
    // This first access loads the cards. After it the file can be deleted, and the same object
    // still serves the contact from memory, while a new object finds nothing.
    ASSERT_EQ(folder.Items().Count(), 1);
    ASSERT_TRUE(QFile::remove(path(u"jane.vcf"_s)));
    EXPECT_EQ(contactTexts(folder.Items().Item(1))[0], u"jane.doe@work.example.com"_s);
    EXPECT_EQ(ContactFolder(m_root.path()).Items().Count(), 0);
}

TEST_F(ContactFolderTest, AMissingDirectoryCannotBeRead)
{
    // Building the object for a missing directory does not throw; the first look into a collection
    // does. The slash at the end must not leave the name empty.
    ContactFolder folder(path(u"gone"_s) + u'/');
    EXPECT_EQ(folder.Name(), u"gone"_s);
    EXPECT_THROW(folder.Items().Count(), mm::Error);
    EXPECT_THROW(folder.Folders().Count(), mm::Error);
}

TEST_F(ContactFolderTest, SafeContactItemReadsEveryText)
{
    copySample("outlook-2.1-quoted-printable.vcf", u"outlook.vcf"_s);
    copySample("several-with-groups.vcf", u"several.vcf"_s);
    ContactFolder folder(m_root.path());
    EXPECT_EQ(contactTexts(folder.Items().Item(1)),
              (QStringList{u"sukru.gunes@yuksel.example.com.tr"_s, u"Şükrü"_s, u"Güneş"_s, u"Yüksel İnşaat A.Ş."_s,
                           u"file:outlook.vcf#1"_s, u"Proje Müdürü ve Satış Sorumlusu"_s, u"Dr. Şükrü Güneş"_s}));
    // Number 6 is card 4 of the second file because outlook.vcf comes first and fills items 1 and
    // 2. Missing texts are returned empty and do not throw, but the entry ID is still made from
    // file and place.
    EXPECT_EQ(contactTexts(folder.Items().Item(6)),   // several.vcf #4: nothing but a name
              (QStringList{QString(), QString(), QString(), QString(), u"file:several.vcf#4"_s, QString(),
                           u"Only A Name"_s}));
}

TEST_F(ContactFolderTest, SafeContactItemReadsNothingButAContact)
{
    copySample("several-with-groups.vcf", u"several.vcf"_s);
    ContactFolder folder(m_root.path());

    LocalSafeContactItem safe;
    // Before an item is set there is nothing to read, and that is an error, not an empty text.
    EXPECT_THROW(safe.Email1Address(), mm::Error);
    EXPECT_THROW(safe.FullName(), mm::Error);

    safe.setItem(folder.Items().Item(1));
    EXPECT_EQ(safe.FullName(), u"Ali Veli"_s);
    // A refused item also clears the one held before. Otherwise a caller that caught the error
    // could go on reading the previous contact as if it were this one.
    EXPECT_THROW(safe.setItem(folder.Items().Item(2)), mm::Error);   // a group
    EXPECT_THROW(safe.FullName(), mm::Error);                        // nothing of Ali Veli is left
    EXPECT_THROW(safe.Email1EntryID(), mm::Error);
    EXPECT_THROW(safe.setItem(nullptr), mm::Error);
    EXPECT_THROW(safe.LastName(), mm::Error);
}

}   // namespace
