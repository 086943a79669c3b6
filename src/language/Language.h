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
    // Texts added later: a file made before them shows them in English (see firstLaterText).
    ClearAllTicks = 106,
    PreviewCaption = 107,
    SendTestToMe = 108,
    PreviewTip = 109,
    SendTestTip = 110,
    NoMessageWindow = 111,
    NoRecipientTickedPreview = 112,
    NoRecipientTickedSend = 113,
    TestSentTitle = 114,
    TestSentText = 115,
    TestSentPackCopy = 116,
    ContactFolderOverLimit = 117,
    LogOverLimit = 118,
    LogOverLimitItems = 119,
    SentItemsFolderMissing = 120,
    LanguageStays = 121,
    PackSizeNotSaved = 122,
    WebPageNotOpened = 123,
    HelpViewerNotStarted = 124,
    HelpFileMissing = 125,
    HelpFileNotChm = 126,
    HelpFileNoStartPage = 127,
    PreviewCopyOf = 128,
    PreviewBccCopyOf = 129,
    PreviewFrom = 130,
    PreviewTo = 131,
    PreviewBcc = 132,
    PreviewSubject = 133,
    PreviewAttachments = 134,
    PreviewNoAttachments = 135,
    PreviewUnmatched = 136,
    PreviewEmptyFields = 137,
    PreviewPrevious = 138,
    PreviewNext = 139,
    PreSendTitle = 140,
    PreSendIntro = 141,
    PreSendUnmatchedMerge = 142,
    PreSendUnmatchedPlain = 143,
    PreSendEmptyValues = 144,
    PreSendDuplicates = 145,
    PreSendPackOverLimit = 146,
    PreSendPackAdvice = 147,
    PreSendSendAnyway = 148,
    PreSendSendOnce = 149,
    PreSendBack = 150,
    ProgressStop = 151,
    ProgressResults = 152,
    StoppedRestNotSent = 153,
    BccPackSizeZero = 154,
    PackSizeNegative = 155,
    SendListTooLong = 156,
    PackSizeOutOfRange = 157,
    PreviewPackSizeTooSmall = 158,
    TestNoOwnAddress = 159,
    RunInProgress = 160,
    RunInProgressSendAgain = 161,
    NoActiveMessageWindow = 162,
    ActiveWindowNoMail = 163,
    NothingSentMessageOpen = 164,
    UnfinishedRunTitle = 165,
    UnfinishedRunRows = 166,
    UnfinishedRunInDoubt = 167,
    UnfinishedRunSendInDoubt = 168,
    UnfinishedRunContinue = 169,
    UnfinishedRunDiscard = 170,
    UnfinishedRunLater = 171,
    UnfinishedRunJournalNotOpened = 172,
    ResultsTitle = 173,
    ResultsOnlyFailed = 174,
    ResultsSendAgain = 175,
    ResultsSaveCsv = 176,
    ResultsNothingToSendAgain = 177,
    ResultsSaveFailed = 178,
    ResultsColumnAddress = 179,
    ResultsColumnState = 180,
    ResultsColumnReply = 181,
    ResultsColumnTime = 182,
    ResultsCounts = 183,
    StateNotSent = 184,
    StateHanding = 185,
    StateWaiting = 186,
    StateDeferred = 187,
    StateDelivered = 188,
    StateRefused = 189,
    StateInDoubt = 190,
    ReasonStoppedWhileHanding = 191,
    ReasonNextAttempt = 192,
    RunCannotRead = 193,
    RunNoRunJson = 194,
    RunFolderNotCreated = 195,
    RunNotWritten = 196,
    RunJournalNotOpened = 197,
    RunJournalNotWritten = 198,
    LogRefusedByServer = 199,
    LogReply = 200,
    LogRefusedEveryRecipient = 201,
    ActivityLogCannotRead = 202,
    ActivityLogCannotCreate = 203,
    ActivityLogCannotWrite = 204,
    ActivityLogCannotCut = 205,
    ActivityLogFolderNotCreated = 206,
    ActivityLogReadOnly = 207,
    ActivityLogReadOnlyOrNotDeleted = 208,
    ActivityLogNotRenamed = 209,
    LogRecordWithoutAddress = 210,
    LogFurtherRecords = 211,
    SkippedSummary = 212,
    SkippedWithoutAddress = 213,
    SkippedInvalidAddress = 214,
    SkippedSeeLog = 215,
    TooManyAddresses = 216,
    CsvCannotRead = 217,
    CsvQuoteNotClosed = 218,
    CsvRecordTooLong = 219,
    CsvValueTooLong = 220,
    CsvNoHeaderLine = 221,
    FileNotOpened = 222,
    FileNotRegular = 223,
    FileIsBinary = 224,
    FileNotRead = 225,
    FileLineTooLong = 226,
    ReaderNotStarted = 227,
    ReaderTimedOut = 228,
    ReaderNotDatabase = 229,
    ReaderNotWorkbook = 230,
    NoSuchWorksheet = 231,
    NotAWorkbook = 232,
    NotAWorkbookDetail = 233,
    WorkbookNotOpened = 234,
    WorkbookPassword = 235,
    WorkbookNoMemory = 236,
    DetailFreeXlError = 237,
    DetailNotZip = 238,
    DetailPartTooLarge = 239,
    DetailPartMissing = 240,
    DetailPartNotUnpacked = 241,
    DetailSheetNoPart = 242,
    DetailTextTooLong = 243,
    DetailSharedTextsTooLong = 244,
    DetailCellBeyondLastColumn = 245,
    DetailCellTooLong = 246,
    DetailSharedTextMissing = 247,
    DetailTooManyColumns = 248,
    TableNoField = 249,
    DatabaseNoTable = 250,
    TableNotRead = 251,
    DatabaseFileMissing = 252,
    DatabaseNotOpened = 253,
    DatabaseDamaged = 254,
    SendingStoppedByUser = 255,
    CsvStrayQuote = 256,
    CsvBytesReplaced = 257,
    LanguageFileIncomplete = 258,
    LanguageFallback = 259,
};

// The texts of the language file loaded last, text 0 first; empty until a load succeeds.
const QStringList &LangTexts();

// Replaces the held texts by those of <program folder>/Languages/<name>.lng (name matched
// without regard to case). Throws mm::Error: FileNotFound when there is no such file or it
// cannot be read, Overflow when it has more than 32,768 lines or more than 1 MB (it is then not
// read into memory); the held texts then stay.
// An empty file changes nothing.
void LoadLanguageFile(const QString &name);

// LoadLanguageFile for a language the user works in (picked on the Configuration tab, or stored
// in the settings): it also refuses, with mm::Error and the held texts staying, a file that
// lacks one of the texts below firstLaterText (an empty file included), naming the file and the
// first text it lacks, since the dialog cannot be built without them.
void LoadCompleteLanguageFile(const QString &name);

// The name the held texts were loaded by, as LoadLanguageFile was given it; empty until a load
// succeeds.
QString loadedLanguage();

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

}   // namespace language
