// Contacts read from CSV files as mail programs and spreadsheets write them.

#include "ContactImport.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Feeds CSV text straight to readCsvContacts and checks the cards, the messages about skipped rows
// and the errors for a file that cannot be used. The result has two levels: the call fails as a
// whole when there is no e-mail field or no content, while a row without an address ends up in
// problems and the other rows still become contacts. The helper here reduces a result to its
// addresses in file order, which lets a test compare them at once.
QStringList emails(const app::CsvContacts &read)
{
    QStringList result;
    for (const auto &card : read.contacts)
        result += card.email;
    return result;
}

}   // namespace

TEST(CsvContacts, FieldsAreFoundByTheirNamesWhateverTheSeparatorAndQuoting)
{
    // The three inputs describe the same person with different separators, line ends, header names
    // and column orders, so one set of expectations fits them all.
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"commas",
         "First Name,Last Name,E-mail Address,Company,Job Title\r\n"
         "Ann,Lee,ann@example.org,\"Acme, Inc.\",Buyer\r\n"},
        {"semicolons and a BOM",
         "\xEF\xBB\xBFVorname;Nachname;EMail;Firma;Title\n"
         "Ann;Lee;ann@example.org;Acme, Inc.;Buyer\n"},
        {"tabs and quotes inside quotes",
         "email\tgiven name\tsurname\torganization\ttitle\n"
         "ann@example.org\tAnn\tLee\t\"Acme, Inc.\"\t\"Buyer\"\n"},
    };
    for (const auto &c : cases) {
        const auto read = app::readCsvContacts(c.data, u"list.csv"_s);
        ASSERT_TRUE(read) << c.name << ": " << read.error().toStdString();
        ASSERT_EQ(read->contacts.size(), 1) << c.name;
        const auto &card = read->contacts.front();
        EXPECT_EQ(card.email, u"ann@example.org"_s) << c.name;
        EXPECT_EQ(card.givenName, u"Ann"_s) << c.name;
        EXPECT_EQ(card.familyName, u"Lee"_s) << c.name;
        EXPECT_EQ(card.organization, u"Acme, Inc."_s) << c.name;
        EXPECT_EQ(card.title, u"Buyer"_s) << c.name;
        EXPECT_TRUE(read->problems.isEmpty()) << c.name;
    }
}

TEST(CsvContacts, RowsWithoutAnAddressAreNamedAndTheRestIsRead)
{
    // The literal is split after \xC7 because a hexadecimal escape takes in as many hex digits as
    // follow, and the "e" of the name is one.
    const QByteArray data = "Name,Mail,Notes\n"
                            "Ann Lee,ann@example.org,\"two\nlines\"\n"
                            "Nobody,,\n"
                            "\n"
                            "Bob \xC7"
                            "elik,bob@example.org,\"say \"\"hi\"\"\"\n";   // Windows-1252: not UTF-8
    const auto read = app::readCsvContacts(data, u"list.csv"_s);
    ASSERT_TRUE(read) << read.error().toStdString();
    EXPECT_EQ(emails(*read), (QStringList{u"ann@example.org"_s, u"bob@example.org"_s}));
    EXPECT_EQ(read->contacts.back().formattedName, u"Bob Çelik"_s);
    // Just one problem: the blank line is skipped without a message.
    ASSERT_EQ(read->problems.size(), 1);
    // Rows are counted as records: the header is 1, Ann is 2 although her quoted note spans two
    // lines, and Nobody is 3.
    EXPECT_TRUE(read->problems.front().contains(u"list.csv, row 3: no e-mail address"_s))
        << read->problems.front().toStdString();
}

TEST(CsvContacts, AFileWithoutAnEmailFieldSaysWhichFieldsItHas)
{
    const auto read = app::readCsvContacts("Name;Phone\nAnn;123\n", u"list.csv"_s);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().contains(u"list.csv has no e-mail field"_s)) << read.error().toStdString();
    // The error lists the header fields joined with commas, whatever separator the file used.
    EXPECT_TRUE(read.error().contains(u"Name, Phone"_s));
    const auto empty = app::readCsvContacts("", u"empty.csv"_s);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().contains(u"empty.csv is empty"_s));
}
