#include "QtPrinters.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <gtest/gtest.h>

using namespace language;

// The language files the build puts beside the add-in.
class ShippedLanguage : public testing::TestWithParam<const char *>
{
protected:
    void SetUp() override { setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR)); }
    void TearDown() override { setProgramFolder({}); }
};

TEST_P(ShippedLanguage, HoldsEveryTextFrom0To105)
{
    LoadLanguageFile(QString::fromUtf8(GetParam()));
    ASSERT_EQ(LangTexts().size(), 106);
    for (const int unused : {32, 38, 48, 55, 76, 98, 100})
        EXPECT_TRUE(LangText(qint16(unused)).isEmpty()) << unused;
    // Texts 65 and 66 take their number with a leading space, directly after the colon.
    EXPECT_TRUE(LangText(65, u" 25"_s).endsWith(u": 25"_s));
    EXPECT_TRUE(LangText(66, u" 2"_s).endsWith(u": 2"_s));
    // The contact placeholders are six different names without "#".
    QStringList names;
    for (const qint16 number : {12, 77, 78, 79, 80, 101}) {
        EXPECT_FALSE(LangText(number).contains(u'#')) << number;
        names.append(LangText(number));
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage, testing::Values("ENGLISH", "TURKISH"));

TEST(ShippedLanguages, EnglishAndTurkishWordingAndCharacterSets)
{
    setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    LoadLanguageFile(u"english"_s);
    EXPECT_EQ(CodePage(), 0);
    EXPECT_EQ(LangText(10), u"Send Mails Seperately"_s);
    EXPECT_EQ(LangText(30, u"3"_s), u"Currently 3 addresses checked."_s);
    EXPECT_EQ(LangText(64, u"2,7"_s), u"Sending pack 2 of 7..."_s);

    LoadLanguageFile(u"TURKISH"_s);
    EXPECT_EQ(CodePage(), 162);
    EXPECT_EQ(LangText(105), QString::fromUtf8("İptal"));
    EXPECT_EQ(LangText(79), QString::fromUtf8("Şirket"));
    EXPECT_EQ(LangText(64, u"2,7"_s), QString::fromUtf8("7 paketten 2. paket gönderiliyor..."));
    setProgramFolder({});
}
