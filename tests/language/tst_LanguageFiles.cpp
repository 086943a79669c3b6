#include "QtPrinters.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <algorithm>

using namespace language;

// The language files the build puts beside the add-in, with the font character set their
// header must name: 0 for the Western code page 1252, 162 for the Turkish 1254.
struct Shipped {
    const char *name;
    int charset;
};

void PrintTo(const Shipped &language, std::ostream *os)
{
    *os << language.name;
}

namespace {

const QList<int> unusedTexts{32, 33, 34, 35, 36, 37, 38, 48, 49, 50, 51, 52, 53, 54, 55, 76, 98, 99, 100};

QStringList parameterPlaces(const QString &text)
{
    QStringList places;
    static const QRegularExpression place(u"\\{\\d+\\}"_s);
    for (const auto &match : place.globalMatch(text))
        places += match.captured();
    places.sort();
    return places;
}

QStringList loadTexts(const QString &name)
{
    LoadLanguageFile(name);
    return LangTexts();
}

}   // namespace

class ShippedLanguage : public testing::TestWithParam<Shipped>
{
protected:
    void SetUp() override { setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR)); }
    void TearDown() override { setProgramFolder({}); }
};

// Every text up to the English file's last one, with the English file's parameter places: a
// file that lacks a later text would show it in English.
TEST_P(ShippedLanguage, HoldsEveryTextOfTheEnglishFileWithItsParameters)
{
    const QStringList english = loadTexts(u"ENGLISH"_s);
    ASSERT_EQ(english.size(), qsizetype(Text::ContinueTooLong) + 1);   // the last text of Text
    const QStringList texts = loadTexts(QString::fromUtf8(GetParam().name));
    ASSERT_EQ(texts.size(), english.size());
    for (int number = 1; number < texts.size(); ++number) {
        if (unusedTexts.contains(number)) {
            EXPECT_TRUE(texts[number].isEmpty()) << number;
            continue;
        }
        EXPECT_FALSE(texts[number].trimmed().isEmpty()) << number;
        EXPECT_EQ(texts[number], texts[number].trimmed()) << number;
        EXPECT_EQ(parameterPlaces(texts[number]), parameterPlaces(english[number])) << number;
    }
    // Texts 65, 66 and the user's stop take their number with a leading space, directly after the colon.
    EXPECT_TRUE(LangText(Text::SendingCompleted, u" 25"_s).endsWith(u": 25"_s));
    EXPECT_TRUE(LangText(Text::SendingStopped, u" 2"_s).endsWith(u": 2"_s));
    EXPECT_TRUE(LangText(Text::SendingStoppedByUser, u" 2"_s).endsWith(u": 2"_s));
    // The contact placeholders are six different names without "#".
    QStringList names;
    for (const Text text : {Text::ColumnEmail, Text::ColumnName, Text::ColumnSurname, Text::ColumnCompany,
                            Text::ColumnTitle, Text::ColumnFullName}) {
        EXPECT_FALSE(LangText(text).contains(u'#')) << int(text);
        names.append(LangText(text));
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 6);
}

// Line k is text k: it starts with "k=" and ends with CR LF, in the code page the header names.
TEST_P(ShippedLanguage, IsWrittenInTheCodePageOfItsCharacterSetWithNumberedLines)
{
    LoadLanguageFile(QString::fromUtf8(GetParam().name));
    EXPECT_EQ(CodePage(), GetParam().charset);
    for (const QString &text : LangTexts())
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << text.toStdString();

    QFile file(findFileIgnoringCase(languageFolder(), QString::fromUtf8(GetParam().name) + u".lng"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QList<QByteArray> lines = bytes.chopped(2).split('\n');
    ASSERT_EQ(lines.size(), LangTexts().size());
    for (qsizetype number = 0; number < lines.size(); ++number) {
        EXPECT_TRUE(lines[number].startsWith(QByteArray::number(number) + '=')) << lines[number].toStdString();
        EXPECT_TRUE(number == lines.size() - 1 || lines[number].endsWith('\r')) << number;
        EXPECT_FALSE(lines[number].chopped(number == lines.size() - 1 ? 0 : 1).contains('\r')) << number;
    }
    // A file saved as UTF-8 by mistake still loads, but shows two wrong characters for each
    // accented one; 8-bit text with accented letters is practically never valid UTF-8.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        EXPECT_FALSE(QString(utf8(bytes)).isEmpty());
        EXPECT_TRUE(utf8.hasError()) << "saved as UTF-8";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage,
                         testing::Values(Shipped{"ENGLISH", 0}, Shipped{"TURKISH", 162}, Shipped{"GERMAN", 0},
                                         Shipped{"FRENCH", 0}, Shipped{"SPANISH", 0}),
                         [](const testing::TestParamInfo<Shipped> &info) { return std::string(info.param.name); });

TEST(ShippedLanguages, WordingAndCharacterSets)
{
    setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
    LoadLanguageFile(u"english"_s);
    EXPECT_EQ(CodePage(), 0);
    EXPECT_EQ(LangText(Text::SendSeparately), u"Send Mails Seperately"_s);
    EXPECT_EQ(LangText(Text::AddressesChecked, u"3"_s), u"Currently 3 addresses checked."_s);
    EXPECT_EQ(LangText(Text::SendingPack, u"2,7"_s), u"Sending pack 2 of 7..."_s);

    LoadLanguageFile(u"TURKISH"_s);
    EXPECT_EQ(CodePage(), 162);
    EXPECT_EQ(LangText(Text::Cancel), QString::fromUtf8("İptal"));
    EXPECT_EQ(LangText(Text::ColumnCompany), QString::fromUtf8("Şirket"));
    EXPECT_EQ(LangText(Text::SendingPack, u"2,7"_s), QString::fromUtf8("7 paketten 2. paket gönderiliyor..."));

    LoadLanguageFile(u"German"_s);
    EXPECT_EQ(LangText(Text::Close), QString::fromUtf8("Schließen"));
    EXPECT_EQ(LangText(Text::SendingPack, u"2,7"_s), u"Paket 2 von 7 wird gesendet..."_s);
    LoadLanguageFile(u"french"_s);
    EXPECT_EQ(LangText(Text::CorrectOnBasicTab),
              QString::fromUtf8("Corrigez cette valeur dans l'onglet « Envoi simple », puis réessayez."));
    LoadLanguageFile(u"SPANISH"_s);
    EXPECT_EQ(LangText(Text::Line), QString::fromUtf8("Línea"));
    setProgramFolder({});
}
