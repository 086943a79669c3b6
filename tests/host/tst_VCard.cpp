/*
 * Feeds vCard text from sample files and from literals to the reader and compares the cards or
 * error texts that come back. A result list holds one entry per card or run of stray lines, good
 * or failed, in file order, so tests pick cards by index. fields() and describe() flatten results
 * into strings, which lets whole files be compared in one step. Tables drive the samples, the
 * choice of e-mail address and the faults; the plain tests cover line ends, folding, escapes and
 * the size limit.
 */
#include "QtPrinters.h"
#include "host/local/VCard.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

using host::local::readVCards;
using host::local::VCard;

namespace {

QByteArray sample(const char *fileName)
{
    QFile file(QString::fromUtf8(TEST_DATA_DIR "/host/vcard/") + QString::fromUtf8(fileName));
    // ADD_FAILURE records the failure without leaving the function, which a fatal ASSERT could not
    // do here because a value is returned. The caller then goes on with empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing sample " << fileName;
    return file.readAll();
}

// Every field of a card in one list, so a mismatch shows all of them at once.
QStringList fields(const VCard &card)
{
    // The order here is the order of SampleCase::expected and of the joined strings in later
    // tests, so a new field must go into all of them. A card with just FN:A joins to
    // "||A|||||contact".
    return {card.familyName,   card.givenName, card.formattedName, card.email,
            card.organization, card.title,     card.uid,           card.isGroup ? u"group"_s : u"contact"_s};
}

// What a whole file reads as: the fields of each card, or "error: " + its description.
QStringList describe(const std::vector<mm::Result<VCard>> &cards)
{
    // A failed card becomes a line too, so positions in this list match positions in the result.
    QStringList lines;
    for (const auto &card : cards)
        lines << (card ? fields(*card).join(u'|') : u"error: "_s + card.error());
    return lines;
}

struct SampleCase {
    const char *name;
    const char *file;
    // Counts from 0 over the results of the file, failed cards included.
    size_t index;
    const char *expected[8];   // as fields() lists them
};

// gtest finds this overload through the argument's namespace. Without it a failing case would be
// printed as the raw bytes of the struct, pointers included.
void PrintTo(const SampleCase &c, std::ostream *os)
{
    *os << c.name;
}

// Blanks around an address are expected back unchanged, as in the second row. The last row uses
// index 5 because broken-among-good.vcf yields good, error, good, error, error, good: the third
// good card is the sixth entry.
const SampleCase sampleCases[] = {
    {"Outlook21QuotedPrintableIso8859_9",
     "outlook-2.1-quoted-printable.vcf",
     0,
     {"Güneş", "Şükrü", "Dr. Şükrü Güneş", "sukru.gunes@yuksel.example.com.tr", "Yüksel İnşaat A.Ş.",
      "Proje Müdürü ve Satış Sorumlusu", "", "contact"}},
    {"Android21SoftBreakInsideACharacter",
     "outlook-2.1-quoted-printable.vcf",
     1,
     {"Çelik", "Ayşe Gül", "Ayşe Gül Çelik", "  ayse.celik@example.org  ", "", "", "", "contact"}},
    {"Apple30FoldedEscapedWithBom",
     "folded-3.0.vcf",
     0,
     {"Müller-Lüdenscheidt", "Hans-Jürgen", "Hans-Jürgen Müller-Lüdenscheidt",
      "hans-juergen.mueller@smith-jones.example.de",
      "Smith, Jones & Co; Nachf. GmbH & Co. KG – Niederlassung Lüdenscheid",
      "Leiter Einkauf\nStellv. Geschäftsführer (Backslash: \\)", "8B0C2A4E-3F1D-4C55-9E07-6E0A9C3D2F11", "contact"}},
    {"V40Pref1OnSecondEmail",
     "preferred-4.0.vcf",
     0,
     {"Doe", "Jane", "Jane Q. Doe", "jane.doe@work.example.com", "Example Corp.", "Chief Scientist",
      "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "contact"}},
    {"SeveralFirst",
     "several-with-groups.vcf",
     0,
     {"Veli", "Ali", "Ali Veli", "ali.veli@example.com", "", "", "shared-uid-1", "contact"}},
    {"Kind40Group",
     "several-with-groups.vcf",
     1,
     {"", "", "Project team", "", "", "", "urn:uuid:6d1c7f2a-0b6e-4c7e-b1d4-5c2f0d9e8a77", "group"}},
    {"AppleGroup", "several-with-groups.vcf", 2, {"Newsletter", "", "Newsletter", "", "", "", "", "group"}},
    {"NothingButAName", "several-with-groups.vcf", 3, {"", "", "Only A Name", "", "", "", "", "contact"}},
    {"LowerCaseNames",
     "several-with-groups.vcf",
     4,
     {"Lower", "Case", "", "lower.case@example.com", "", "", "", "contact"}},
    {"GoodAfterBrokenOnes",
     "broken-among-good.vcf",
     5,
     {"", "", "Third Good", "third.good@example.com", "", "", "shared-uid-1", "contact"}},
};

class VCardSample : public testing::TestWithParam<SampleCase>
{};

TEST_P(VCardSample, ReadsTheFieldsOfTheCard)
{
    const SampleCase &c = GetParam();
    const auto cards = readVCards(sample(c.file));
    // Both assertions must come before the comparison: an index past the end, or reading the card
    // of a failed result, would break the run instead of failing the test.
    ASSERT_LT(c.index, cards.size());
    ASSERT_TRUE(cards[c.index].ok()) << cards[c.index].error().toStdString();
    QStringList expected;
    for (const char *field : c.expected)
        expected << QString::fromUtf8(field);
    EXPECT_EQ(fields(*cards[c.index]), expected);
}

// The row names become test names, so they must be unique within the table and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, VCardSample, testing::ValuesIn(sampleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VCard, EachFileHoldsItsCardsInOrderAndBrokenCardsSayWhere)
{
    EXPECT_EQ(readVCards(sample("outlook-2.1-quoted-printable.vcf")).size(), 2u);
    EXPECT_EQ(readVCards(sample("folded-3.0.vcf")).size(), 1u);
    EXPECT_EQ(readVCards(sample("preferred-4.0.vcf")).size(), 1u);
    EXPECT_EQ(readVCards(sample("several-with-groups.vcf")).size(), 5u);

    // Line numbers in the errors count from the start of the file, not of the card. A bad line is
    // named by its own number, a card without an end by the line where it begins. The sixth entry
    // is compared in full by the GoodAfterBrokenOnes row.
    const QStringList broken = describe(readVCards(sample("broken-among-good.vcf")));
    ASSERT_EQ(broken.size(), 6);
    EXPECT_TRUE(broken[0].contains(u"First Good"_s)) << broken[0].toStdString();
    EXPECT_EQ(broken[1], u"error: line 9: the line is not of the form name:value"_s);
    EXPECT_TRUE(broken[2].contains(u"Second Good"_s)) << broken[2].toStdString();
    EXPECT_EQ(broken[3], u"error: line 19: the quoted-printable value of FN is broken"_s);
    EXPECT_EQ(broken[4], u"error: the card that begins at line 22 has no END:VCARD"_s);
}

TEST(VCard, LineEndsDoNotChangeWhatIsRead)
{
    for (const char *file : {"outlook-2.1-quoted-printable.vcf", "folded-3.0.vcf", "preferred-4.0.vcf",
                             "several-with-groups.vcf", "broken-among-good.vcf"}) {
        QByteArray lf = sample(file);
        // Goes to bare LF first, whatever the sample is stored with. Replacing LF by CR LF
        // directly in a file that already has CR LF would give CR CR LF.
        lf.replace("\r\n", "\n");
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        // describe() keeps the error texts, so the broken sample also shows that line numbers stay
        // the same under either line end.
        const QStringList read = describe(readVCards(sample(file)));
        EXPECT_EQ(describe(readVCards(lf)), read) << file;
        EXPECT_EQ(describe(readVCards(crlf)), read) << file;
    }
}

// The folder reads its files card by card: the same entries, the same line numbers in errors.
TEST(VCard, ReadingCardByCardGivesWhatTheWholeFileGives)
{
    for (const char *file : {"outlook-2.1-quoted-printable.vcf", "folded-3.0.vcf", "preferred-4.0.vcf",
                             "several-with-groups.vcf", "broken-among-good.vcf"}) {
        QByteArray bytes = sample(file);
        // QBuffer reads from the array it points to without owning it, so bytes must stay alive
        // and unchanged while the buffer is in use.
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        std::vector<mm::Result<host::local::VCard>> cards;
        // The callback receives each result as an rvalue, and moving it into the vector keeps it
        // beyond the call, in the order of delivery.
        host::local::readVCardFile(buffer,
                                   [&](mm::Result<host::local::VCard> &&card) { cards.push_back(std::move(card)); });
        EXPECT_EQ(describe(cards), describe(readVCards(bytes))) << file;
    }
}

TEST(VCard, ACardOverTheSizeLimitIsAnErrorAndTheNextOneIsRead)
{
    // The NOTE value alone is maxVCardBytes long, so the property name and the other lines push
    // the card over the limit. The card is otherwise well formed, which leaves size as the one
    // reason to refuse it.
    QByteArray bytes = "BEGIN:VCARD\nFN:Huge\nNOTE:" + QByteArray(host::local::maxVCardBytes, 'x')
        + "\nEND:VCARD\nBEGIN:VCARD\nFN:After\nEMAIL:after@example.org\nEND:VCARD\n";
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    std::vector<mm::Result<host::local::VCard>> cards;
    host::local::readVCardFile(buffer,
                               [&](mm::Result<host::local::VCard> &&card) { cards.push_back(std::move(card)); });
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_FALSE(cards[0].ok());
    // The size is spelled out in the expected text, so a change of the limit that alters the
    // message needs a change here as well.
    EXPECT_TRUE(cards[0].error().contains(u"larger than 16 MB"_s)) << cards[0].error().toStdString();
    ASSERT_TRUE(cards[1].ok());
    EXPECT_EQ(cards[1]->email, u"after@example.org"_s);
}

struct EmailCase {
    const char *name;
    // Pasted straight in front of END:VCARD, so the last line must end with a line feed or the two
    // would run together.
    const char *lines;
    const char *expected;
};

void PrintTo(const EmailCase &c, std::ostream *os)
{
    *os << c.name;
}

// The rows fix the ranking: a marked address beats an unmarked one, a lower PREF number beats a
// higher one, and a tie goes to the earlier line. With PREF=3, PREF=2 and no mark, the second
// address wins. Property and parameter names match in either case, and a group prefix such as
// "item2." does not hide the property.
const EmailCase emailCases[] = {
    {"FirstWhenNoneIsMarked", "EMAIL:a@x.org\nEMAIL:b@x.org\n", "a@x.org"},
    {"BarePref21", "EMAIL;INTERNET:a@x.org\nEMAIL;PREF;INTERNET:b@x.org\n", "b@x.org"},
    {"TypeListPref30", "EMAIL;TYPE=internet:a@x.org\nEMAIL;TYPE=internet,pref:b@x.org\n", "b@x.org"},
    {"RepeatedTypeWithGroup", "item1.EMAIL;type=INTERNET:a@x.org\nitem2.email;type=INTERNET;type=pref:b@x.org\n",
     "b@x.org"},
    {"QuotedTypeList", "EMAIL:a@x.org\nEMAIL;TYPE=\"work,pref\":b@x.org\n", "b@x.org"},
    {"Pref1On40", "EMAIL;TYPE=home:a@x.org\nEMAIL;TYPE=work;PREF=1:b@x.org\n", "b@x.org"},
    {"LowestPrefWins", "EMAIL;PREF=3:a@x.org\nEMAIL;PREF=2:b@x.org\nEMAIL:c@x.org\n", "b@x.org"},
    {"FirstOfEquallyPreferred", "EMAIL;PREF=1:a@x.org\nEMAIL;PREF=1:b@x.org\n", "a@x.org"},
    {"KeptAsStored", "EMAIL:  a@x.org \n", "  a@x.org "},
};

class VCardEmail : public testing::TestWithParam<EmailCase>
{};

TEST_P(VCardEmail, ChoosesThePreferredAddress)
{
    const EmailCase &c = GetParam();
    // The card says 3.0 for each row, so the bare PREF of 2.1 and the PREF=1 of 4.0 must be
    // honoured whatever version the card states.
    const auto cards = readVCards(QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:X\n") + c.lines + "END:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].ok()) << cards[0].error().toStdString();
    EXPECT_EQ(cards[0]->email, QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Preference, VCardEmail, testing::ValuesIn(emailCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FaultCase {
    const char *name;
    const char *text;   // a faulty card; a good one follows it
    // The full text, compared exactly; its line numbers count from 1 at the start of text.
    const char *error;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

// A line without a proper name and colon spoils the card even for NOTE, which is not among the
// fields read. In the quoted-printable rows, "=FG" has a digit that is not hexadecimal and "=4"
// stops after one digit. "=FC" decodes well, but the resulting byte is not valid UTF-8, so it gets
// a different error. The last row has two stray lines and expects one error, at the first.
const FaultCase faultCases[] = {
    {"NoColon", "BEGIN:VCARD\nFN:X\nno colon here\nEND:VCARD\n", "line 3: the line is not of the form name:value"},
    {"BlankInName", "BEGIN:VCARD\nF N:X\nEND:VCARD\n", "line 2: the line is not of the form name:value"},
    {"EmptyName", "BEGIN:VCARD\n:X\nEND:VCARD\n", "line 2: the line is not of the form name:value"},
    {"EmptyGroup", "BEGIN:VCARD\n.EMAIL:a@x.org\nEND:VCARD\n", "line 2: the line is not of the form name:value"},
    {"UnusedPropertyWithoutColon", "BEGIN:VCARD\nNOTE\nEND:VCARD\n", "line 2: the line is not of the form name:value"},
    {"QuotedPrintableBadDigits", "BEGIN:VCARD\nN;QUOTED-PRINTABLE:M=FGller\nEND:VCARD\n",
     "line 2: the quoted-printable value of N is broken"},
    {"QuotedPrintableCut", "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:abc=4\nEND:VCARD\n",
     "line 2: the quoted-printable value of FN is broken"},
    {"UnknownCharset", "BEGIN:VCARD\nFN;CHARSET=X-NO-SUCH:abc\nEND:VCARD\n",
     "line 2: FN names the unknown character set X-NO-SUCH"},
    {"InvalidUtf8", "BEGIN:VCARD\nFN:M\xFCller\nEND:VCARD\n", "line 2: the value of FN is not valid UTF-8"},
    {"QuotedPrintableNotUtf8", "BEGIN:VCARD\nTITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=FCller\nEND:VCARD\n",
     "line 2: the value of TITLE is not valid UTF-8"},
    {"NoEnd", "BEGIN:VCARD\nFN:X\n", "the card that begins at line 1 has no END:VCARD"},
    {"LinesOutsideACard", "Name: X\nEND:VCARD\n", "line 1 lies outside BEGIN:VCARD ... END:VCARD"},
};

class VCardFault : public testing::TestWithParam<FaultCase>
{};

TEST_P(VCardFault, SpoilsOnlyItsOwnCard)
{
    const FaultCase &c = GetParam();
    // The good card shows where reading resumes. In the NoEnd row its BEGIN:VCARD is also what
    // ends the unfinished card before it.
    const auto cards = readVCards(QByteArray(c.text) + "BEGIN:VCARD\nFN:After\nEND:VCARD\n");
    // Exactly two: a fault gives one error for its card, and the lines left in that card give no
    // further ones.
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_FALSE(cards[0].ok());
    EXPECT_EQ(cards[0].error(), QString::fromUtf8(c.error));
    ASSERT_TRUE(cards[1].ok()) << cards[1].error().toStdString();
    EXPECT_EQ(cards[1]->formattedName, u"After"_s);
}

INSTANTIATE_TEST_SUITE_P(Faults, VCardFault, testing::ValuesIn(faultCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VCard, TheEndOfTheFileClosesAnUnfinishedCardAndARunOfStrayLines)
{
    EXPECT_EQ(describe(readVCards("BEGIN:VCARD\nFN:A\nEND:VCARD\ntrailing\ntext\nBEGIN:VCARD\nFN:B\n")),
              (QStringList{u"||A|||||contact"_s, u"error: line 4 lies outside BEGIN:VCARD ... END:VCARD"_s,
                           u"error: the card that begins at line 6 has no END:VCARD"_s}));
    EXPECT_EQ(describe(readVCards("BEGIN:VCARD\nFN:A\nEND:VCARD\n\n  \n\r\nstray")),
              (QStringList{u"||A|||||contact"_s, u"error: line 7 lies outside BEGIN:VCARD ... END:VCARD"_s}));
    EXPECT_TRUE(readVCards("").empty());
    // A byte order mark followed by blank lines is as good as an empty file: no cards and no
    // error.
    EXPECT_TRUE(readVCards("\xEF\xBB\xBF\r\n\r\n").empty());
}

TEST(VCard, AFaultInAValueTheCardDoesNotUseCostsNothing)
{
    // Three faults sit in values that are not needed: bad quoted-printable in NOTE, an unknown
    // character set on LABEL, and an invalid byte in the address that loses to the one marked
    // PREF. Contrast the fault table, where a line without a colon spoils the card whatever its
    // property.
    const auto cards = readVCards("BEGIN:VCARD\nVERSION:2.1\nFN:Kept\nNOTE;ENCODING=QUOTED-PRINTABLE:=ZZ\n"
                                  "LABEL;CHARSET=X-NO-SUCH:x\nEMAIL;PREF:a@x.org\nEMAIL:b=\xFF\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].ok()) << cards[0].error().toStdString();
    EXPECT_EQ(cards[0]->formattedName, u"Kept"_s);
    EXPECT_EQ(cards[0]->email, u"a@x.org"_s);
}

TEST(VCard, FoldedLinesJoinByTheRulesOfTheirEncoding)
{
    // Folding drops the one blank or tab that starts the next line; a quoted-printable soft
    // break drops the "=" and keeps the next line whole, even its leading blanks.
    const auto cards = readVCards("BEGIN:VCARD\r\nFN:Jo\r\n hn\r\n\t Smith\r\n"
                                  "TITLE;ENCODING=QUOTED-PRINTABLE:Head=\r\n  of=20=\r\nSales\r\n"
                                  "ORG;QUOTED-PRINTABLE:A=3D=\r\nB\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].ok()) << cards[0].error().toStdString();
    // The fold before "hn" loses its single blank, giving "John"; the next one loses just the tab,
    // so the blank after it separates the names.
    EXPECT_EQ(cards[0]->formattedName, u"John Smith"_s);
    // The two leading blanks of the second line are kept, and =20 protects the blank before the
    // last soft break.
    EXPECT_EQ(cards[0]->title, u"Head  of Sales"_s);
    // The soft break directly after =3D must not be taken as part of that escape.
    EXPECT_EQ(cards[0]->organization, u"A=B"_s);
}

TEST(VCard, StructuredValuesSplitOnlyAtUnescapedSemicolons)
{
    const auto cards = readVCards("BEGIN:VCARD\nN:O\\;Brien\\\\;Se\\,an\\n;;;\nORG:\\\\;Sales\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].ok()) << cards[0].error().toStdString();
    EXPECT_EQ(cards[0]->familyName, u"O;Brien\\"_s);
    EXPECT_EQ(cards[0]->givenName, u"Se,an\n"_s);
    EXPECT_EQ(cards[0]->organization, u"\\"_s);
}

TEST(VCard, ABackslashBeforeALetterThatIsNoEscapeStays)
{
    const auto cards = readVCards("BEGIN:VCARD\nFN:\\u674e Lee\\tab\nORG:C:\\x\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].ok()) << cards[0].error().toStdString();
    EXPECT_EQ(cards[0]->formattedName, u"\\u674e Lee\\tab"_s);
    EXPECT_EQ(cards[0]->organization, u"C:\\x"_s);
}

}   // namespace
