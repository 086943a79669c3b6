/*
 * Drives the built-in help window over the help files that ship with the program, as a user would:
 * clicking topics, following links, going back and forward, searching and pressing Escape.
 * HelpWorld opens a file, hands it to the window and records the links the window passes outside
 * instead of opening them. The tests then read the page, the topic list and the buttons through
 * their object names and check that they stay in step. Shown windows are waited for before mouse
 * or key events are sent.
 */
#include "dialog/ChmFile.h"
#include "dialog/HelpWindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using dialog::ChmFile;
using dialog::HelpWindow;

namespace {

// Opens a help file from the program's Languages folder and gives the caller ownership of it. The
// result is unwrapped without a check, so the name must be that of a file which is there and can
// be read.
std::unique_ptr<ChmFile> shipped(const QString &name)
{
    return ChmFile::open(QDir(QStringLiteral(MM_PROGRAM_DIR "/Languages")).filePath(name)).value();
}

// The built-in help window over a shipped help file, with the web links it hands on recorded.
struct HelpWorld {
    // Declared before the window because members are built in this order and destroyed in reverse:
    // the window's callback appends to this list, which therefore outlives the window.
    QList<QUrl> external;
    HelpWindow window{[this](const QUrl &url) {
        external.append(url);
        return true;
    }};

    // The help file is passed on as a temporary, so the tests keep no handle to it and see its
    // contents through the window alone.
    explicit HelpWorld(const QString &file) { window.setHelp(shipped(file)); }

    // The widgets are looked up by object name and type. A renamed widget gives a null pointer
    // here, and the test using it would crash rather than report a failed comparison.
    QTextBrowser *page() { return window.findChild<QTextBrowser *>(u"brwPage"_s); }
    QTreeWidget *topics() { return window.findChild<QTreeWidget *>(u"tvwTopics"_s); }
    QToolButton *button(const QString &name) { return window.findChild<QToolButton *>(name); }
    QLineEdit *find() { return window.findChild<QLineEdit *>(u"txtFind"_s); }
    // Reads the first text block of the page, which works as a page title because the help pages
    // begin with their heading.
    QString heading() { return page()->document()->findBlockByNumber(0).text(); }
    // Clicks a topic by its row among the top-level items, counted from 0, so row 3 of the English
    // file is Placeholders. The scroll comes first because visualItemRect gives viewport
    // coordinates, and a click on a row outside the visible part would hit nothing.
    void clickTopic(int row)
    {
        QTreeWidgetItem *item = topics()->topLevelItem(row);
        topics()->scrollToItem(item);
        QTest::mouseClick(topics()->viewport(), Qt::LeftButton, {}, topics()->visualItemRect(item).center());
    }
};

}   // namespace

class tst_HelpWindow : public QObject
{
    Q_OBJECT

private slots:
    // Escape closes the window wherever the focus is in it, as it does in the dialog's other windows.
    void escapeClosesTheWindow_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("page") << u"brwPage"_s;
        QTest::newRow("topics") << u"tvwTopics"_s;
        QTest::newRow("search field") << u"txtFind"_s;
    }
    void escapeClosesTheWindow()
    {
        QFETCH(QString, focus);
        HelpWorld world(u"ENGLISH.chm"_s);
        world.window.show();
        // The window is made active and waited for because a widget gets the keyboard focus only
        // in an active window.
        QApplication::setActiveWindow(&world.window);
        QVERIFY(QTest::qWaitForWindowActive(&world.window));
        auto *focused = world.window.findChild<QWidget *>(focus);
        focused->setFocus();
        // The key goes to the focused child, not to the window, so the case passes only if no
        // child keeps Escape for itself.
        QTest::keyClick(focused, Qt::Key_Escape);
        QVERIFY(!world.window.isVisible());
    }

    // Each row holds a file's title, its topics in order and some words of its start page. The
    // Turkish row has letters outside ASCII in all three, so a wrong character set in the title,
    // the topics or the page shows up as a difference.
    void showsTheStartPageAndTopicsInTheirCharacterSet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("topics");
        QTest::addColumn<QString>("words");
        QTest::newRow("English") << u"ENGLISH.chm"_s << u"Corvane Mass Mailer Help"_s
                                 << QStringList{u"Corvane Mass Mailer"_s,
                                                u"Picking the recipients"_s,
                                                u"Three ways of sending"_s,
                                                u"Placeholders"_s,
                                                u"The sources"_s,
                                                u"Preview and the check before sending"_s,
                                                u"Mailing runs: Stop, Continue, Results"_s,
                                                u"Delivery and its settings"_s,
                                                u"Mailings from the command line"_s,
                                                u"Settings"_s}
                                 << u"sends the message you have composed"_s;
        QTest::newRow("Turkish") << u"TURKISH.chm"_s << u"Corvane Mass Mailer Yardım"_s
                                 << QStringList{u"Corvane Mass Mailer"_s,
                                                u"Alıcıları seçme"_s,
                                                u"Üç gönderme yolu"_s,
                                                u"Yer tutucular"_s,
                                                u"Kaynaklar"_s,
                                                u"Önizleme ve göndermeden önceki denetim"_s,
                                                u"Gönderimler: durdurma, devam etme, sonuçlar"_s,
                                                u"Teslim ve ayarları"_s,
                                                u"Komut satırından gönderim"_s,
                                                u"Ayarlar"_s}
                                 << u"yazdığınız iletiyi"_s;
    }
    void showsTheStartPageAndTopicsInTheirCharacterSet()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QStringList, topics);
        QFETCH(QString, words);
        HelpWorld world(file);
        QCOMPARE(world.window.windowTitle(), title);
        QStringList shown;
        for (int i = 0; i < world.topics()->topLevelItemCount(); ++i)
            shown.append(world.topics()->topLevelItem(i)->text(0));
        QCOMPARE(shown, topics);
        // The start page is itself the first topic, so that row must already be current before
        // anything is clicked.
        QCOMPARE(world.topics()->currentItem(), world.topics()->topLevelItem(0));
        QVERIFY(world.page()->toPlainText().contains(words));
        // Opening a file must leave no history behind: the start page is the first entry, with
        // nothing before or after it.
        QVERIFY(!world.button(u"btnBack"_s)->isEnabled());
        QVERIFY(!world.button(u"btnForward"_s)->isEnabled());
    }

    // Walks a history of three pages: the start page, Placeholders and Settings. Two steps back
    // reach the start page, where Back is disabled; one step forward reaches Placeholders, where
    // Forward stays enabled because Settings still lies ahead.
    void topicsLinksBackAndForward()
    {
        HelpWorld world(u"ENGLISH.chm"_s);
        world.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&world.window));

        world.clickTopic(3);
        QCOMPARE(world.heading(), u"Placeholders"_s);
        QCOMPARE(world.page()->source(), QUrl(u"chm:/placeholders.html"_s));

        // The signal is emitted by hand in place of a click on the link's text. Resolving
        // settings.html against chm:/placeholders.html gives chm:/settings.html, the absolute form
        // the window has to handle.
        emit world.page()->anchorClicked(
            world.page()->source().resolved(QUrl(u"settings.html"_s)));   // a link in the page
        QCOMPARE(world.heading(), u"Settings"_s);
        QCOMPARE(world.topics()->currentItem()->text(0), u"Settings"_s);   // the list follows the page

        QVERIFY(world.button(u"btnBack"_s)->isEnabled());
        world.button(u"btnBack"_s)->click();
        QCOMPARE(world.heading(), u"Placeholders"_s);
        world.button(u"btnBack"_s)->click();
        QCOMPARE(world.heading(), u"Corvane Mass Mailer"_s);
        QVERIFY(!world.button(u"btnBack"_s)->isEnabled());
        world.button(u"btnForward"_s)->click();
        QCOMPARE(world.heading(), u"Placeholders"_s);
        QVERIFY(world.button(u"btnForward"_s)->isEnabled());
        // Links within the help must not reach the callback for outside links.
        QVERIFY(world.external.isEmpty());
    }

    void linksOutOfTheHelpGoToTheBrowser()
    {
        HelpWorld world(u"ENGLISH.chm"_s);
        // Kept to show that an outside link leaves the open page where it was and does not replace
        // it with an empty one.
        const QUrl before = world.page()->source();
        emit world.page()->anchorClicked(QUrl(u"https://mailer.example.net/"_s));
        emit world.page()->anchorClicked(QUrl(u"mailto:help@example.net"_s));
        // Web and mail addresses both reach the callback, in the order they were followed and with
        // their text unchanged.
        QCOMPARE(world.external,
                 QList<QUrl>({QUrl(u"https://mailer.example.net/"_s), QUrl(u"mailto:help@example.net"_s)}));
        QCOMPARE(world.page()->source(), before);
    }

    void stylesheetAndPagesComeFromTheHelpFileOnly()
    {
        HelpWorld world(u"ENGLISH.chm"_s);
        // The cast reaches HelpBrowser's loadResource and is unchecked at run time, so brwPage has
        // to be a HelpBrowser.
        auto *browser = static_cast<dialog::HelpBrowser *>(world.page());
        QVERIFY(
            browser->loadResource(QTextDocument::StyleSheetResource, QUrl(u"help.css"_s)).toString().contains(u"h1"_s));
        // An invalid QVariant means that nothing was loaded. A local file and a web image are both
        // refused, so a help page can draw only on what its own help file holds.
        QVERIFY(!browser->loadResource(QTextDocument::HtmlResource, QUrl(u"file:///etc/passwd"_s)).isValid());
        QVERIFY(!browser->loadResource(QTextDocument::ImageResource, QUrl(u"https://example.net/x.png"_s)).isValid());
    }

    void findSearchesTheOpenPageAndWrapsAround()
    {
        HelpWorld world(u"TURKISH.chm"_s);
        world.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&world.window));
        QLineEdit *find = world.find();
        const QString text = world.page()->toPlainText();
        const QString word = u"Mass Mailer"_s;
        // The count must ignore case as the search does; otherwise the number of key presses below
        // would not match the number of hits.
        const qsizetype occurrences = text.count(word, Qt::CaseInsensitive);   // find ignores case
        QVERIFY(occurrences >= 2);

        QTest::keyClicks(find, word);
        QList<int> positions;
        // Runs one search more than there are occurrences. With two of them at a and b, three
        // presses give a, b, a, so the last position equals the first only if the search wraps
        // around.
        for (qsizetype i = 0; i <= occurrences; ++i) {
            QTest::keyClick(find, Qt::Key_Return);
            QCOMPARE(world.page()->textCursor().selectedText().toLower(), word.toLower());
            positions.append(world.page()->textCursor().selectionStart());
        }
        QCOMPARE(positions.first(), int(text.indexOf(word, 0, Qt::CaseInsensitive)));
        QCOMPARE(positions.last(), positions.first());   // after the last one, the first again

        find->clear();
        find->setText(u"gönderir"_s);   // a Turkish word of the page (keyClicks takes ASCII only)
        // Called directly instead of through Return, because its result tells whether anything was
        // found.
        QVERIFY(world.window.findNext());
        QCOMPARE(world.page()->textCursor().selectedText(), u"gönderir"_s);

        find->clear();
        QTest::keyClicks(find, u"no such words"_s);
        QVERIFY(!world.window.findNext());
        // A failed search turns the text of the field red, and the next edit must take the red
        // away: it belongs to the old words, not to the new ones.
        QCOMPARE(find->palette().color(QPalette::Text), QColor(Qt::red));
        QTest::keyClick(find, Qt::Key_Backspace);
        QVERIFY(find->palette().color(QPalette::Text) != QColor(Qt::red));
    }

    void anotherHelpFileStartsAFreshHistory_data()
    {
        QTest::addColumn<int>("topic");
        // Row 2 leads away from the start page, so there is a history to drop. Row 0 clicks the
        // page already open: the new file must still replace its contents even though the old one
        // stood at its start page.
        QTest::newRow("from another page") << 2;
        QTest::newRow("from the same start page") << 0;
    }
    void anotherHelpFileStartsAFreshHistory()
    {
        QFETCH(int, topic);
        HelpWorld world(u"ENGLISH.chm"_s);
        world.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&world.window));
        world.clickTopic(topic);
        // The second file replaces the first in the same window. Title and page must be Turkish,
        // and Back must be disabled, since a step back would lead to a page of the file just
        // replaced.
        world.window.setHelp(shipped(u"TURKISH.chm"_s));
        QCOMPARE(world.window.windowTitle(), u"Corvane Mass Mailer Yardım"_s);
        QVERIFY(world.page()->toPlainText().contains(u"yazdığınız"_s));
        QVERIFY(!world.button(u"btnBack"_s)->isEnabled());
    }
};

QTEST_MAIN(tst_HelpWindow)
#include "tst_HelpWindow.moc"
