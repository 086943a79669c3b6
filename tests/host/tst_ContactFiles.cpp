// Writing contacts: a card written and read back gives the same fields; an edit changes only the
// fields the host edits and keeps every other line; cards of a file that holds several are
// changed and removed in place; an import gives each card a file of its own.

#include "QtPrinters.h"
#include "host/local/ContactFiles.h"
#include "host/local/ContactFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using host::local::VCard;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here; compare the result with text that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QFile closes when it goes out of scope, so the bytes are on disk before the code under test
// looks. A failed ASSERT leaves this helper only, not the test that called it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Parses text that should hold exactly one card. It returns a value, which the ASSERT macros do
// not allow, so problems are recorded as non-fatal failures and an empty card is returned for the
// caller to go on with.
VCard readOne(const QByteArray &data)
{
    const auto cards = host::local::readVCards(data);
    EXPECT_EQ(cards.size(), 1u) << data.toStdString();
    if (cards.empty() || !cards.front()) {
        ADD_FAILURE() << (cards.empty() ? std::string("no card") : cards.front().error().toStdString());
        return {};
    }
    return *cards.front();
}

// Compares field by field with EXPECT, so one run reports each field that differs and not just the
// first.
void expectSameFields(const VCard &read, const VCard &written)
{
    EXPECT_EQ(read.formattedName, written.formattedName);
    EXPECT_EQ(read.givenName, written.givenName);
    EXPECT_EQ(read.familyName, written.familyName);
    EXPECT_EQ(read.email, written.email);
    EXPECT_EQ(read.organization, written.organization);
    EXPECT_EQ(read.title, written.title);
    EXPECT_EQ(read.uid, written.uid);
}

// A card with names and an address only.
VCard person(const QString &family, const QString &given, const QString &email)
{
    VCard card;
    card.familyName = family;
    card.givenName = given;
    card.email = email;
    return card;
}

}   // namespace

TEST(WriteVCard, FieldsComeBackAsWrittenWhateverTheyHold)
{
    // Forty two-byte letters make 80 bytes in UTF-8, more than the 75 a line may hold, so the
    // writer has to fold even before the second word.
    const QString longName = QString(40, u'ş') + u" Öztürk-Çelik"_s;   // folded inside two-byte characters
    const VCard cards[] = {
        {u"Lee"_s, u"Ann"_s, u"Ann Lee"_s, u"ann@example.org"_s, u"Acme; Inc."_s, u"Head, Sales"_s, u"u-1"_s},
        {u"Back\\slash"_s, u"Semi;colon"_s, u"Line\nbreak"_s, u"x@example.org"_s, {}, {}, u"u-2"_s},
        {{}, {}, longName, u"a@example.org"_s, longName, longName, u"u-3"_s},
    };
    for (const VCard &card : cards) {
        const QByteArray text = host::local::writeVCard(card);
        // The size counted here is bytes, not letters. Splitting at the line feed leaves the
        // carriage return on the line, hence one more than the limit.
        for (const QByteArray &line : text.split('\n'))
            EXPECT_LE(line.size(), 76) << line.toStdString();   // 75 and the CR
        expectSameFields(readOne(text), card);
    }
    // Without a full name one is made from the names, else the address: FN must not be empty.
    EXPECT_EQ(readOne(host::local::writeVCard(person(u"Lee"_s, u"Ann"_s, u"ann@example.org"_s))).formattedName,
              u"Ann Lee"_s);
    EXPECT_EQ(readOne(host::local::writeVCard(person({}, {}, u"ann@example.org"_s))).formattedName,
              u"ann@example.org"_s);
}

TEST(UpdatedVCard, ChangesTheEditedFieldsAndKeepsEveryOtherLine)
{
    // The card has two addresses, and the preferred one comes second and carries a group prefix.
    // That shows the reader choosing by preference, not by position, and gives the update a line
    // to replace that is not the first EMAIL.
    const QByteArray original = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:keep-me\r\nFN:Old Name\r\nN:Name;Old;;;\r\n"
                                "EMAIL;TYPE=WORK:second@example.org\r\nitem1.EMAIL;TYPE=PREF:old@example.org\r\n"
                                "TEL;TYPE=CELL:+49 30 1234\r\nNOTE:A note\\, with\r\n  a folded line\r\n"
                                "ORG:Old Org\r\nEND:VCARD\r\n";
    VCard edited = readOne(original);
    EXPECT_EQ(edited.email, u"old@example.org"_s);
    edited.email = u"new@example.org"_s;
    edited.formattedName = u"New Name"_s;
    // The three kinds of edit are mixed here: address and full name are replaced, an emptied
    // organization must take its line out, and a title the card never had must be added.
    edited.organization.clear();
    edited.title = u"Buyer"_s;

    const QByteArray updated = host::local::updatedVCard(original, edited);
    const VCard read = readOne(updated);
    expectSameFields(read, edited);   // the new address wins over the other one the card keeps
    EXPECT_TRUE(updated.contains("TEL;TYPE=CELL:+49 30 1234")) << updated.toStdString();
    EXPECT_TRUE(updated.contains("EMAIL;TYPE=WORK:second@example.org"));
    // In the folded input the line break and the first space are the fold, while the second space
    // belongs to the note. The kept line is therefore expected unfolded, with one space between
    // "with" and "a".
    EXPECT_TRUE(updated.contains("NOTE:A note\\, with a folded line"));
    EXPECT_TRUE(updated.contains("UID:keep-me"));
    EXPECT_FALSE(updated.contains("old@example.org"));
    EXPECT_FALSE(updated.contains("Old Org"));
    EXPECT_TRUE(updated.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    EXPECT_TRUE(updated.endsWith("END:VCARD\r\n"));

    // A 4.0 card marks the preferred address as 4.0 does.
    const QByteArray v4 = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nEMAIL;PREF=1:a@example.org\r\n"
                          "EMAIL:b@example.org\r\nEND:VCARD\r\n";
    // The address marked PREF=1 is the one read, so it is the one replaced; the unmarked second
    // address must not win when the result is read again.
    VCard card = readOne(v4);
    card.email = u"c@example.org"_s;
    const QByteArray v4Updated = host::local::updatedVCard(v4, card);
    EXPECT_TRUE(v4Updated.contains("EMAIL;PREF=1:c@example.org")) << v4Updated.toStdString();
    EXPECT_EQ(readOne(v4Updated).email, u"c@example.org"_s);
}

// Gives each test a new temporary directory as its contacts folder, deleted together with the
// fixture. If the directory cannot be made, the failed ASSERT in SetUp keeps the test body from
// running.
class ContactFilesTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    QString path(const QString &name) const { return m_root.filePath(name); }

    QTemporaryDir m_root;
};

TEST_F(ContactFilesTest, AContactIsAddedChangedAndRemovedThroughItsFile)
{
    // The card is passed without a UID or a full name. On success the result holds the path of the
    // new file, which the later calls use to address the contact.
    const auto added = host::local::addContact(m_root.path(), person(u"Lee"_s, u"Ann"_s, u"ann@example.org"_s));
    ASSERT_TRUE(added) << added.error().toStdString();
    auto listed = host::local::listContacts(m_root.path());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].filePath, *added);
    EXPECT_FALSE(listed[0].card.uid.isEmpty());   // a new contact gets its own UID, and its file is named so
    EXPECT_EQ(QFileInfo(*added).fileName(), listed[0].card.uid + u".vcf"_s);

    VCard card = listed[0].card;
    card.email = u"ann.lee@example.org"_s;
    // The number is the place of the card in its file, counted from 1. The UID in the card came
    // from the listing, so the comparison below also shows that an update keeps it.
    ASSERT_TRUE(host::local::updateContact(*added, 1, card));
    listed = host::local::listContacts(m_root.path());
    ASSERT_EQ(listed.size(), 1);
    expectSameFields(listed[0].card, card);

    // Removing the only card of a file must delete the file itself, not leave an empty one behind.
    ASSERT_TRUE(host::local::removeContact(*added, 1));
    EXPECT_FALSE(QFile::exists(*added));
    EXPECT_TRUE(host::local::listContacts(m_root.path()).isEmpty());
}

TEST_F(ContactFilesTest, CardsOfAFileWithSeveralAreChangedInPlace)
{
    const QByteArray first = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:One\r\nEMAIL:one@example.org\r\nEND:VCARD\r\n";
    // This card uses bare line feeds and version 2.1, unlike its neighbours, so one file mixes
    // line endings and versions.
    const QByteArray second = "BEGIN:VCARD\nVERSION:2.1\nFN:Two\nEMAIL;INTERNET:two@example.org\nEND:VCARD\n";
    const QByteArray third = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Three\r\nEMAIL:three@example.org\r\nEND:VCARD\r\n";
    // Text between the cards is no card: it does not shift the places of the cards after it.
    writeFile(path(u"all.vcf"_s), first + "stray text\r\n" + second + third);

    // The list counts from 0 but the file functions count cards from 1: at(1) here is card 2 in
    // the update below.
    VCard two = host::local::listContacts(m_root.path()).at(1).card;
    two.email = u"zwei@example.org"_s;
    ASSERT_TRUE(host::local::updateContact(path(u"all.vcf"_s), 2, two));
    // Card 3 is still the third after the update, because changing a card does not move the ones
    // behind it.
    ASSERT_TRUE(host::local::removeContact(path(u"all.vcf"_s), 3));

    // Kept to compare with later: the first card and the stray text must be byte for byte as
    // written, and the failed removal below must leave the file equal to this copy.
    const QByteArray now = readAll(path(u"all.vcf"_s));
    EXPECT_TRUE(now.startsWith(first + "stray text\r\n")) << now.toStdString();
    EXPECT_FALSE(now.contains("Three"));
    const auto listed = host::local::listContacts(m_root.path());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].card.email, u"zwei@example.org"_s);
    EXPECT_EQ(listed[1].card.formattedName, u"Two"_s);

    // A card that is not there (the file changed meanwhile) is said, and nothing is written.
    const auto missing = host::local::removeContact(path(u"all.vcf"_s), 3);
    // Two cards are left after the removal, so asking for number 3 again must fail.
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().contains(u"has no card 3"_s)) << missing.error().toStdString();
    EXPECT_EQ(readAll(path(u"all.vcf"_s)), now);
}

TEST_F(ContactFilesTest, AnImportGivesEveryReadableCardAFileWithAllItsLines)
{
    // Three cards: a complete one with a UID, one with a line that cannot be parsed, and one
    // without a UID whose last line has no line break. The broken one must not stop the import of
    // the one after it.
    const QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann\r\nEMAIL:ann@example.org\r\n"
                            "TEL:+1 555 0100\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\nthis line has no colon\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEMAIL:bob@example.org\r\nEND:VCARD";
    writeFile(path(u"ann.vcf"_s), "taken");   // the UID's name is taken: another name is found
    const auto imported = host::local::importVCards(m_root.path(), data, u"export.vcf"_s);
    ASSERT_TRUE(imported) << imported.error().toStdString();
    EXPECT_EQ(imported->added, 2);
    ASSERT_EQ(imported->problems.size(), 1);
    // The number in the message is the place of the card in the imported data, counted from 1, and
    // not a count of the failures.
    EXPECT_TRUE(imported->problems[0].startsWith(u"export.vcf, card 2: line"_s)) << imported->problems[0].toStdString();
    // An import never overwrites: the old file keeps its bytes, and the card with the UID "ann"
    // goes to ann-2.vcf. The telephone line, which has no field in VCard, must have been carried
    // over.
    EXPECT_EQ(readAll(path(u"ann.vcf"_s)), "taken");
    EXPECT_TRUE(readAll(path(u"ann-2.vcf"_s)).contains("TEL:+1 555 0100"));
    const auto listed = host::local::listContacts(m_root.path());
    QStringList emails;
    for (const auto &entry : listed)
        emails += entry.card.email;
    // Bob's card has no UID to name its file, so the test does not count on where it is listed.
    // The exact comparison also shows that the unreadable ann.vcf adds no entry.
    emails.sort();
    EXPECT_EQ(emails, (QStringList{u"ann@example.org"_s, u"bob@example.org"_s}));

    // Data without a single card is an error as a whole, not a successful import that added 0.
    const auto nothing = host::local::importVCards(m_root.path(), "Name,Email\nAnn,ann@example.org\n", u"x.vcf"_s);
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().contains(u"holds no contact card"_s));
}

TEST_F(ContactFilesTest, FoldersAreListedDepthFirstInTheStoresOrder)
{
    for (const QString &folder : {u"b/inner"_s, u"A"_s, u"b/.hidden"_s})
        ASSERT_TRUE(QDir(m_root.path()).mkpath(folder));
    // The empty string stands for the root and comes first. The folder "b" was made on the way to
    // "b/inner" and is listed before it, and the hidden folder is left out.
    EXPECT_EQ(host::local::contactFolders(m_root.path()), (QStringList{QString(), u"A"_s, u"b"_s, u"b/inner"_s}));
}
