#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The texts of one language at a time. Every text the add-in shows is LangText(Text::...).
namespace language {

// The numbers of the language files' texts: line n of a file is text n. Numbers missing here
// are gaps every file keeps as empty lines.
enum class Text : qint16 {
    Header = 0,
    TabBasic = 1,
    TabOutlookMerge = 2,
    TabExternalMerge = 3,
    StepImportOptional = 4,
    StepSelectRecipients = 5,
    Import = 6,
    StepSendMails = 7,
    Send = 8,
    CloseWithoutSending = 9,
    SendSeparately = 10,
    SendByBcc = 11,
    ColumnEmail = 12,
    YourAddress = 13,
    AppearsInTo = 14,
    Total = 15,
    ImportHint = 16,
    TickAddressesHint = 17,
    StepMailPreparation = 18,
    SendByMerging = 19,
    PlaceholdersHint = 20,
    StepSourceFormat = 21,
    StepAccessFile = 22,
    StepTableSelection = 23,
    StepFieldSelection = 24,
    StepEmailField = 25,
    StepDataPreparation = 26,
    CheckAll = 27,
    UncheckAll = 28,
    Browse = 29,
    AddressesChecked = 30,
    LogInvalidAddress = 31,
    ExcelOpenFailed = 39,
    WarningTitle = 40,
    SelectEmailFieldFirst = 41,
    InvalidAddressesSkipped = 42,
    InvalidAddressCount = 43,
    ImportFailed = 44,
    PackSizeZero = 45,
    CorrectOnBasicTab = 46,
    OwnAddressInvalid = 47,
    MessageCount = 56,
    ProgressCaption = 57,
    Close = 58,
    Loading = 59,
    Version = 60,
    LogSessionStarted = 61,
    LogSessionEnded = 62,
    SendingTo = 63,
    SendingPack = 64,
    SendingCompleted = 65,
    SendingStopped = 66,
    StepExcelFile = 67,
    StepSheetSelection = 68,
    LogSource = 69,
    ContactName = 70,
    TextFiles = 71,
    ExcelFiles = 72,
    AccessDatabases = 73,
    AllFiles = 74,
    Line = 75,
    ColumnName = 77,
    ColumnSurname = 78,
    ColumnCompany = 79,
    ColumnTitle = 80,
    DelimitedTextFile = 81,
    StepTextFile = 82,
    StepSeparator = 83,
    CsvFiles = 84,
    TabConfiguration = 85,
    StepLanguage = 86,
    StepBccAddress = 87,
    StepBccPackSize = 88,
    StepStartPage = 89,
    StepSavingConfiguration = 90,
    SaveConfiguration = 91,
    DiscardChanges = 92,
    LanguageRestartHint = 93,
    BccAddressHint = 94,
    BccPackSizeHint = 95,
    StepInvalidLogging = 96,
    LogInvalidAddresses = 97,
    ColumnFullName = 101,
    Help = 102,
    SelectHelpFile = 103,
    Ok = 104,
    Cancel = 105,
};

// The texts of the language file loaded last, text 0 first; empty until a load succeeds.
const QStringList &LangTexts();

// Replaces the held texts by those of <program folder>/Languages/<name>.lng (name matched
// without regard to case). Throws mm::Error: FileNotFound when there is no such file or it
// cannot be read, Overflow when it has more than 32,768 lines or more than 1 MB (it is then not
// read into memory); the held texts then stay.
// An empty file changes nothing.
void LoadLanguageFile(const QString &name);

// Text `text` with the parameter places {0}, {1}, ... filled from `params` (values split at
// ",") and every "##" turned into CR LF. Throws mm::Error (SubscriptOutOfRange) when the
// loaded language has no such text.
QString LangText(Text text, const QString &params = {});

// Text `text` with {0}, {1}, ... filled from `values` as they are: a value may hold commas,
// braces or "##" (a path, a server's reply). Places beyond the values stay as written.
QString LangText(Text text, const QStringList &values);

// The texts from this number on were added after the first language files. A file that lacks
// one (a language file made for an earlier version) shows the English file's wording for it.
inline constexpr qint16 firstLaterText = 106;

// The font character set named in the second "/" field of text 0. Throws mm::Error when the
// field is missing, not a number or not a known character set.
qint16 CodePage();

// The Windows code page of a font character set (0 -> 1252, 162 -> 1254, ...); nullopt for a
// number that is no Windows character set.
std::optional<int> windowsCodePage(int charset);

// The folder of the language and help files.
QString languageFolder();

} // namespace language
