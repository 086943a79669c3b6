/*
 * Tests how the dialog's settings pass between a settings store and DialogSettings. Tests that
 * need a store make their own in a temporary folder, so no value carries over from one to the
 * next. They put texts in with SaveSetting or DialogSettings::write and look at what comes back.
 * Reading puts a default in place of a missing text or an unusable language, pack size or tab,
 * while writing reports a store that refuses.
 */
#include "dialog/DialogSettings.h"
#include "host/local/IniSettingsStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using dialog::DialogSettings;

namespace {

using Values = QMap<QString, QString>;   // key -> stored text

// A settings store in a temporary folder holding `values`.
struct Store {
    // Has to stay above settings: members are built in the order of their declaration, and
    // settings takes its path from root. On destruction the order is reversed, so the folder goes
    // last.
    QTemporaryDir root;
    host::local::IniSettingsStore settings{root.path()};

    explicit Store(const Values &values = {})
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            (void)settings.SaveSetting(dialog::settingsApplication(), dialog::settingsSection(), it.key(), it.value());
    }
    QString get(const QString &key) const
    {
        // The default marks a key that was never written, which an empty text could not do, as an
        // empty text may itself be stored.
        return settings.GetSetting(dialog::settingsApplication(), dialog::settingsSection(), key, u"(missing)"_s);
    }
};

// The languages on offer, as read gets them. FRENCH must stay out of this list, because one row
// below stores it as a language without an entry.
const QStringList languages = {u"ENGLISH"_s, u"PT"_s, u"TURKISH"_s};

}   // namespace

class tst_DialogSettings : public QObject
{
    Q_OBJECT

private slots:
    void parseInt16_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << u"50"_s << true << 50;
        QTest::newRow("spaces around") << u"  25 "_s << true << 25;
        QTest::newRow("negative") << u"-3"_s << true << -3;
        // The two ends of the 16-bit range are read and the numbers one step beyond are refused.
        // Cutting them to 16 bits instead would turn 32768 into -32768.
        QTest::newRow("lowest") << u"-32768"_s << true << -32768;
        QTest::newRow("highest") << u"32767"_s << true << 32767;
        QTest::newRow("one above") << u"32768"_s << false << 0;
        QTest::newRow("one below") << u"-32769"_s << false << 0;
        QTest::newRow("empty") << QString() << false << 0;
        QTest::newRow("space inside") << u"2 5"_s << false << 0;
        // The whole text has to be a decimal number: "12.5" and "12abc" are not read as 12, nor
        // "0x10" as 16. Only spaces around the number are tolerated.
        QTest::newRow("fraction") << u"12.5"_s << false << 0;
        QTest::newRow("hexadecimal") << u"0x10"_s << false << 0;
        QTest::newRow("trailing letters") << u"12abc"_s << false << 0;
    }
    void parseInt16()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const std::optional<qint16> parsed = dialog::parseInt16(text);
        QCOMPARE(parsed.has_value(), ok);
        // The 0 in the refused rows is a filler and is not compared. A mismatch in the line above
        // has already left the function, so the optional holds a value whenever it is read here.
        if (ok)
            QCOMPARE(int(*parsed), value);
    }

    void read_data()
    {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<QStringList>("expected");   // language, logging, e-mail, BCC, tab
        // What an empty store gives. Rows with an unusable value expect the same list, because the
        // field in question falls back to its default and the others were never stored.
        const QStringList defaults = {u"ENGLISH"_s, u"No"_s, QString(), u"50"_s, u"0"_s};
        QTest::newRow("empty store") << Values{} << defaults;
        // The pack size -7 is kept: read asks for a number that fits 16 bits, not for one that
        // makes sense as a size.
        QTest::newRow("all stored") << Values{{u"Language"_s, u"TURKISH"_s},
                                              {u"Logging"_s, u"Yes"_s},
                                              {u"DefaultEmail"_s, u"me@x.example"_s},
                                              {u"DefaultBCC"_s, u"-7"_s},
                                              {u"DefaultTab"_s, u"3"_s}}
                                    << QStringList{u"TURKISH"_s, u"Yes"_s, u"me@x.example"_s, u"-7"_s, u"3"_s};
        // Logging and the e-mail address come through as they were stored. "yes" is not turned
        // into "Yes", so code that compares the text has to allow for other spellings.
        QTest::newRow("logging kept as stored")
            << Values{{u"Logging"_s, u"yes"_s}} << QStringList{u"ENGLISH"_s, u"yes"_s, QString(), u"50"_s, u"0"_s};
        QTest::newRow("address not checked")
            << Values{{u"DefaultEmail"_s, u"not an address"_s}}
            << QStringList{u"ENGLISH"_s, u"No"_s, u"not an address"_s, u"50"_s, u"0"_s};
        QTest::newRow("language without entry") << Values{{u"Language"_s, u"FRENCH"_s}} << defaults;
        // A language must match an entry exactly, letter case included.
        QTest::newRow("language in other case") << Values{{u"Language"_s, u"turkish"_s}} << defaults;
        QTest::newRow("pack size not a number") << Values{{u"DefaultBCC"_s, u"many"_s}} << defaults;
        QTest::newRow("pack size beyond 16 bits") << Values{{u"DefaultBCC"_s, u"40000"_s}} << defaults;
        QTest::newRow("tab not a number") << Values{{u"DefaultTab"_s, u"last"_s}} << defaults;
        // Usable tabs run from 0 to 3, so -1 and 4 are the nearest values that are refused; the
        // row with everything stored uses 3.
        QTest::newRow("negative tab") << Values{{u"DefaultTab"_s, u"-1"_s}} << defaults;
        QTest::newRow("tab beyond the last") << Values{{u"DefaultTab"_s, u"4"_s}} << defaults;
    }
    void read()
    {
        QFETCH(Values, stored);
        QFETCH(QStringList, expected);
        const Store store(stored);
        DialogSettings settings;
        settings.read(store.settings, languages);
        // The numbers are turned into texts so that one comparison covers the five fields and a
        // failure shows which one differs.
        QCOMPARE(QStringList({settings.setLanguage, settings.setLogging, settings.setDefaultEmail,
                              QString::number(settings.setDefaultBCC), QString::number(settings.setDefaultTab)}),
                 expected);
    }

    void writeStoresTheFiveFieldsAsTexts()
    {
        Store store;
        DialogSettings settings;
        settings.setLanguage = u"TURKISH"_s;
        settings.setLogging = u"Yes"_s;
        // The spaces around the address must survive both ways; neither write nor the store may
        // trim them.
        settings.setDefaultEmail = u" me@x.example "_s;
        // The lowest 16-bit value shows that the sign and the full range pass through the text
        // form.
        settings.setDefaultBCC = -32768;
        settings.setDefaultTab = 2;
        QVERIFY(settings.write(store.settings).ok());
        QCOMPARE(store.get(u"Language"_s), u"TURKISH"_s);
        QCOMPARE(store.get(u"Logging"_s), u"Yes"_s);
        QCOMPARE(store.get(u"DefaultEmail"_s), u" me@x.example "_s);
        QCOMPARE(store.get(u"DefaultBCC"_s), u"-32768"_s);
        QCOMPARE(store.get(u"DefaultTab"_s), u"2"_s);

        // A fresh object has none of the values set above, so a match can only have come through
        // the store.
        DialogSettings again;
        again.read(store.settings, languages);
        QCOMPARE(again.setDefaultEmail, settings.setDefaultEmail);
        QCOMPARE(again.setDefaultBCC, settings.setDefaultBCC);
    }

    void writeReportsAStoreThatRefuses()
    {
        QTemporaryDir root;
        QFile blocker(root.filePath(u"config"_s));   // a file where the settings folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        host::local::IniSettingsStore store(blocker.fileName());
        // Default fields are enough here, because the failure lies in the store's path and not in
        // the values. The error must reach the caller as a result with a text in it.
        const mm::Result<> written = DialogSettings().write(store);
        QVERIFY(!written.ok());
        QVERIFY(!written.error().isEmpty());
    }

    void makerInfo()
    {
        // The temporary store lives to the end of this statement, long enough for read. defaults
        // is used after the store and its folder are gone, so it must not refer back to them.
        const dialog::MakerInfo defaults = dialog::MakerInfo::read(Store().settings);
        QCOMPARE(defaults.notice, u"Corvane Software"_s);
        QCOMPARE(defaults.webAddress, u"https://corvane.example.org/"_s);
        const Store store({{u"MakerNotice"_s, u"Example Ltd."_s}, {u"MakerWebAddress"_s, u"https://example.net/"_s}});
        const dialog::MakerInfo stored = dialog::MakerInfo::read(store.settings);
        QCOMPARE(stored.notice, u"Example Ltd."_s);
        QCOMPARE(stored.webAddress, u"https://example.net/"_s);
    }

    void noticeLineEndsWithFourDigitYearAndCopyrightSign()
    {
        QCOMPARE(dialog::noticeLine(u"Corvane Software"_s, 2026), u"Corvane Software 2026©"_s);
        // A shorter year is filled with zeros on the left, so 999 becomes 0999.
        QCOMPARE(dialog::noticeLine(u"Corvane Software"_s, 999), u"Corvane Software 0999©"_s);
    }
};

// A main without a graphical application is enough: the tests touch settings and texts, and open
// no window.
QTEST_GUILESS_MAIN(tst_DialogSettings)
#include "tst_DialogSettings.moc"
