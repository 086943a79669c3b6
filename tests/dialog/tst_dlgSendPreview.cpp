// Preview, "Send a test to me" and the check before a run on the sending dialog, over a mail
// store written by the test. Test copies stay in the store's Outbox (nothing is delivered here).

#include "DialogWorld.h"
#include "dialog/dlgSend.h"
#include "host/local/MimeMessage.h"
#include "host/local/Outbox.h"
#include "inbox/UnsubscribeToken.h"
#include "sending/SendList.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>

#include <functional>

using namespace Qt::StringLiterals;

// Drives the sending dialog through its widgets, found by object name, and checks the preview, the
// test copies and the check before a run. init() gives each test a new DialogWorld and dialog,
// with three contact cards as rows 0 to 2. A test ticks rows and presses a button, then reads the
// prompts the world recorded, the messages waiting in the Outbox, and the dialog's sendRequest()
// and sendList(), which stay empty until a run is accepted. Answers to prompts must be queued
// before the click that asks. The preview is modal, so inPreview() schedules its checks before it
// presses the button.
class tst_dlgSendPreview : public QObject
{
    Q_OBJECT

private slots:
    // QTest knows this slot by its name and calls it before each test function, and again before
    // each row of a data-driven one. Ticks, prompts and queued messages therefore do not carry
    // over from one case to the next.
    void init();
    void contactMergePreviewStartsAtTheSelectedRowAndMarksMissingPlaceholders();
    void bccPreviewShowsThePackAndItsTestGoesToTheOwnAddressAlone();
    void testFromTheTabSendsTheFirstTickedRowsMergedCopy();
    void previewWithNothingTickedSaysSo();
    void previewShowsThePicturesTheCopyCarriesInside();
    // A slot ending in _data is not run as a test: QTest calls it to fill the table for the slot
    // of the same name without the ending. Renaming one means renaming both.
    void checkBeforeARun_data();
    void checkBeforeARun();
    void checkBeforeARunNamesAndShowsTheSuppressedAddresses();
    void unsubscribeSwitchFollowsTheWayOfSending();
    void unsubscribeChoiceReachesTheRunRequestAndIsOfferedAgain();
    void checkBeforeARunWarnsOfAMessageWithNoWayOut_data();
    void checkBeforeARunWarnsOfAMessageWithNoWayOut();
    void previewShowsTheRowsOwnUnsubscribeLink();

private:
    // Ticks a row of m_dlg's recipient list through the model's check state. Rows follow the
    // cards: 0 is ann, 1 is bob, 2 is cem.
    void tick(int row);
    // Presses the button; `work` runs in the preview window as soon as it shows, then closes it.
    void inPreview(const QString &button, const std::function<void(QWidget *)> &work);
    // Parses the waiting messages back from their files, so the tests judge what was really
    // written and not what the dialog meant to write.
    QList<host::local::MimeMessage> outbox() const;

    // Declared before m_dlg because members are destroyed in reverse order: the dialog, built on
    // this world's context, must go first.
    std::unique_ptr<DialogWorld> m_world;
    std::unique_ptr<dialog::dlgSend> m_dlg;
};

void tst_dlgSendPreview::init()
{
    m_world = std::make_unique<DialogWorld>();
    QDir().mkpath(m_world->contactsPath());
    QFile file(m_world->contactsPath() + u"/cards.vcf"_s);
    // Opened without QIODevice::Text, so the \r\n line ends written below reach the disk unchanged
    // on all platforms.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Ann alone has an ORG, and its &, < and > show whether a merged value is escaped in HTML. Her
    // given name "Ann" differs in case from her address, so a test can tell the two fields apart.
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann\r\nORG:Smith & <Jones>\r\nEMAIL:ann@example.org\r\n"
               "END:VCARD\r\n");
    // These two cards have no ORG, which makes #Company# a known column with an empty value for
    // them, as opposed to a placeholder such as #Zip# that matches no column.
    for (const char *name : {"bob", "cem"})
        file.write(QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + name + "\r\nN:Lee;" + name + "\r\nEMAIL:" + name
                   + "@example.org\r\nEND:VCARD\r\n");
    // Closing flushes the cards to disk; it has to happen before the dialog below is built and
    // loaded, since its rows come from them.
    file.close();
    m_dlg = std::make_unique<dialog::dlgSend>(m_world->context);
    m_dlg->Form_Load();
}

void tst_dlgSendPreview::tick(int row)
{
    QAbstractItemModel *model = m_dlg->findChild<QTreeView *>(u"ListView1"_s)->model();
    // setData() returns false if the row does not exist or cannot be ticked. The QVERIFY records
    // the failure but returns from tick() alone, so the calling test still runs on.
    QVERIFY(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
}

void tst_dlgSendPreview::inPreview(const QString &button, const std::function<void(QWidget *)> &work)
{
    bool shown = false;
    // click() below does not return while the modal preview is open, so the work is queued first.
    // The zero timer fires once the window's own event loop runs. The lambda can capture locals by
    // reference because this function is still waiting in click() at that time.
    QTimer::singleShot(0, this, [&] {
        QWidget *window = QApplication::activeModalWidget();
        QVERIFY(window && window->objectName() == u"PreviewWindow"_s);
        shown = true;
        work(window);
        // A failed check inside `work` returns from `work` alone, so this line is still reached
        // and the modal loop ends instead of hanging the test.
        window->close();
    });
    m_dlg->findChild<QPushButton *>(button)->click();
    // Catches a button that opened no preview: click() then comes back at once, the queued lambda
    // has not run and `shown` is still false.
    QVERIFY(shown);
}

QList<host::local::MimeMessage> tst_dlgSendPreview::outbox() const
{
    QList<host::local::MimeMessage> messages;
    // The Outbox lists its messages by id, and the id is also the file name in the "new" folder
    // below the Outbox path.
    const QDir waiting(m_world->mailStore->outbox().path() + u"/new"_s);
    for (const auto &listed : m_world->mailStore->outbox().waiting())
        messages.append(host::local::MimeMessage::readFile(waiting.filePath(listed.id)).value());
    return messages;
}

// The HTML copy of the selected row first; a placeholder no column fills is marked in the body.
void tst_dlgSendPreview::contactMergePreviewStartsAtTheSelectedRowAndMarksMissingPlaceholders()
{
    // #Name# has a value for all rows, #Company# for Ann alone, and #Zip# matches no column: the
    // three cases the preview has to tell apart.
    m_world->compose(u"Hi #Name#"_s, u"<p>Dear #Name# of #Company#, your #Zip#</p>"_s, true);
    m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    tick(0);
    tick(2);
    auto *list = m_dlg->findChild<QTreeView *>(u"ListView1"_s);
    // Selecting is separate from ticking. Row 2 is the second of the two ticked rows, so the
    // preview should open at copy 2 of 2 and not at the first.
    list->setCurrentIndex(list->model()->index(2, 0));

    inPreview(u"cmdPreview_1"_s, [](QWidget *window) {
        const auto text = [window](const char *name) {
            return window->findChild<QLineEdit *>(QString::fromLatin1(name))->text();
        };
        const auto label = [window](const char *name) {
            return window->findChild<QLabel *>(QString::fromLatin1(name))->text();
        };
        auto *body = window->findChild<QTextBrowser *>(u"brwBody"_s);
        QCOMPARE(label("lblPosition"), u"Copy 2 of 2"_s);
        QCOMPARE(text("txtFrom"), u"Me <me@example.org>"_s);
        QCOMPARE(text("txtTo"), u"cem@example.org"_s);
        QVERIFY(window->findChild<QLineEdit *>(u"txtBcc"_s)->isHidden());
        QCOMPARE(label("lblSubject"), u"Hi cem"_s);
        QCOMPARE(label("lblAttachments"), u"none"_s);
        // cem's empty #Company# is replaced by nothing, leaving "of ,", while the unmatched #Zip#
        // stays in the text as written.
        QCOMPARE(body->toPlainText(), u"Dear cem of , your #Zip#"_s);
        QCOMPARE(label("lblMissing"),
                 u"Placeholders with no value, sent as written (marked): #Zip#. Empty for this "
                 "recipient: #Company#."_s);
        // Searches the rendered document, not the HTML source, so the cursor's format gives the
        // background the user really sees behind the placeholder.
        const QTextCursor zip = body->document()->find(u"#Zip#"_s);
        QVERIFY(!zip.isNull());
        QCOMPARE(zip.charFormat().background().color(), QColor(0xff, 0xd5, 0x4f));
        // Copy 2 is the last, so there is no next one. Going back below must refill all fields,
        // including the list of missing values, which loses #Company# for Ann.
        QVERIFY(!window->findChild<QPushButton *>(u"cmdNext"_s)->isEnabled());

        window->findChild<QPushButton *>(u"cmdPrevious"_s)->click();
        QCOMPARE(label("lblPosition"), u"Copy 1 of 2"_s);
        QCOMPARE(text("txtTo"), u"ann@example.org"_s);
        QCOMPARE(body->toPlainText(), u"Dear Ann of Smith & <Jones>, your #Zip#"_s);   // the value as text
        QCOMPARE(label("lblMissing"), u"Placeholders with no value, sent as written (marked): #Zip#."_s);
    });
    // Looking at copies must have no effect: nothing is queued and no run request is made.
    QVERIFY(outbox().isEmpty());
    QVERIFY(!m_dlg->sendRequest());
}

void tst_dlgSendPreview::bccPreviewShowsThePackAndItsTestGoesToTheOwnAddressAlone()
{
    for (int row = 0; row < 3; ++row)
        tick(row);
    m_dlg->findChild<QRadioButton *>(u"Option2"_s)->click();
    // Text2 is the pack size. Three ticked rows in packs of 2 give two copies: ann and bob in the
    // first, cem in the second.
    m_dlg->findChild<QLineEdit *>(u"Text2"_s)->setText(u"2"_s);
    // The address shown in To of the BCC copies. The test copy sent below must not reach it.
    m_dlg->findChild<QLineEdit *>(u"Text3"_s)->setText(u"list@example.org"_s);

    inPreview(u"cmdPreview_0"_s, [](QWidget *window) {
        QCOMPARE(window->findChild<QLabel *>(u"lblPosition"_s)->text(), u"BCC copy 1 of 2"_s);
        QCOMPARE(window->findChild<QLineEdit *>(u"txtTo"_s)->text(), u"list@example.org"_s);
        QCOMPARE(window->findChild<QLineEdit *>(u"txtBcc"_s)->text(), u"ann@example.org; bob@example.org"_s);
        QVERIFY(window->findChild<QLabel *>(u"lblMissing"_s)->isHidden());
        window->findChild<QPushButton *>(u"cmdNext"_s)->click();
        QCOMPARE(window->findChild<QLineEdit *>(u"txtBcc"_s)->text(), u"cem@example.org"_s);
        // Pressed while copy 2 is showing, so the test is made from the pack with cem; the prompt
        // text checked below names that copy.
        window->findChild<QPushButton *>(u"cmdSendTest"_s)->click();
    });

    const auto queued = outbox();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued[0].envelope().recipients, QStringList{u"me@example.org"_s});
    QCOMPARE(queued[0].subject(), u"Hello"_s);
    QCOMPARE(m_world->prompts.messages.size(), size_t(1));
    QCOMPARE(m_world->prompts.messages[0].title, u"Test sent"_s);
    QVERIFY2(m_world->prompts.messages[0].text.startsWith(u"A test copy (what BCC copy 2 gets) was handed to the "
                                                          "Outbox for me@example.org alone."_s),
             qPrintable(m_world->prompts.messages[0].text));
    // A test copy is not a run: the request and the send list stay empty even though a message was
    // queued.
    QVERIFY(!m_dlg->sendRequest());
    QVERIFY(m_dlg->sendList().rows.isEmpty());
}

void tst_dlgSendPreview::testFromTheTabSendsTheFirstTickedRowsMergedCopy()
{
    const auto message = m_world->compose(u"For #Name#"_s, u"<p title=\"#Company#\">At #Company#</p>"_s, true);
    // A recipient already on the composed message. The test copy must leave it out of its envelope
    // and must not clear it from the original either.
    message->setTo(u"someone@example.org"_s);
    m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    tick(0);
    tick(1);
    // Pressed on the tab itself, with no preview open, so no copy has been chosen and the first
    // ticked row, Ann, supplies the values.
    m_dlg->findChild<QPushButton *>(u"cmdSendTest_1"_s)->click();

    const auto queued = outbox();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued[0].envelope().recipients, QStringList{u"me@example.org"_s});
    QCOMPARE(queued[0].subject(), u"For Ann"_s);
    // The value is escaped both inside the attribute and in the text; unescaped, "<Jones>" would
    // be read as a tag and vanish. The plain body, checked next, must hold the bare characters.
    QVERIFY2(
        queued[0].htmlBody().contains(u"<p title=\"Smith &amp; &lt;Jones&gt;\">At Smith &amp; &lt;Jones&gt;</p>"_s),
        qPrintable(queued[0].htmlBody()));
    QVERIFY(queued[0].plainBody().contains(u"At Smith & <Jones>"_s));
    QCOMPARE(message->To(), u"someone@example.org"_s);   // the composed message is as it was
    QCOMPARE(message->Subject(), u"For #Name#"_s);
    QVERIFY(!m_dlg->sendRequest());
}

void tst_dlgSendPreview::previewWithNothingTickedSaysSo()
{
    for (const QString &button : {u"cmdPreview_0"_s, u"cmdPreview_1"_s, u"cmdPreview_2"_s, u"cmdSendTest_2"_s}) {
        // Cleared for each button, so that the count of one below belongs to this press and not to
        // an earlier one.
        m_world->prompts.messages.clear();
        // Clicked directly and not through inPreview(), since a message is expected in place of
        // the window.
        m_dlg->findChild<QPushButton *>(button)->click();
        QCOMPARE(m_world->prompts.messages.size(), size_t(1));
        QVERIFY(m_world->prompts.messages[0].text.startsWith(u"No recipient is ticked."_s));
    }
    QVERIFY(outbox().isEmpty());
}

// The check after the dialog's own checks: a box only when something is wrong; Back leaves the
// dialog as it was, Send anyway goes on.
// A local picture of the HTML body travels inside the copy: the preview shows it from the
// copy's own bytes by its "cid:"; a remote one stays a link and is not fetched.
void tst_dlgSendPreview::previewShowsThePicturesTheCopyCarriesInside()
{
    // Lives until the end of the test, so the picture file is still there when the copy is built
    // for the preview.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage logo(7, 5, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QVERIFY(logo.save(folder.filePath(u"logo.png"_s)));
    m_world->compose(u"Hi #Name#"_s,
                     u"<p>Dear #Name# <img src=\"%1\"> <img src=\"https://example.org/far.png\"></p>"_s.arg(
                         folder.filePath(u"logo.png"_s)),
                     true);
    m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    tick(0);

    inPreview(u"cmdPreview_1"_s, [](QWidget *window) {
        auto *body = window->findChild<QTextBrowser *>(u"brwBody"_s);
        const QString html = body->toHtml();
        // Takes the first src that starts with "cid:", which the remote picture's https address
        // cannot match. The captured part keeps the "cid:" prefix, as the lookup below needs the
        // full address.
        const auto cid = QRegularExpression(u"src=\"(cid:[^\"]+)\""_s).match(html);
        QVERIFY2(cid.hasMatch(), qPrintable(html));
        // Asks for the picture by the same call the text document uses when it draws. If no image
        // came back, value<QImage>() would give a null image and the size check would fail.
        const QImage shown = body->loadResource(QTextDocument::ImageResource, QUrl(cid.captured(1))).value<QImage>();
        QCOMPARE(shown.size(), QSize(7, 5));
        QCOMPARE(shown.pixelColor(3, 2), QColor(Qt::red));
        // An invalid QVariant means nothing was supplied. The same must hold for a cid that no
        // part of the copy carries.
        QVERIFY(!body->loadResource(QTextDocument::ImageResource, QUrl(u"https://example.org/far.png"_s)).isValid());
        QVERIFY(!body->loadResource(QTextDocument::ImageResource, QUrl(u"cid:unknown@corvane"_s)).isValid());
    });
}

void tst_dlgSendPreview::checkBeforeARun_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("bcc");
    // The account's limit on recipients per message. 0 sets no limit: the BCC row with two ticked
    // contacts and 0 expects a finding about the placeholder and none about size.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("finding");   // empty: no box
    QTest::addRow("clean basic send") << u"Hello"_s << u"Command2"_s << false << 0 << QString();
    QTest::addRow("placeholder in a basic send")
        << u"Hello #Name#"_s << u"Command2"_s << false << 0
        << u"fills in no placeholders, so these would go out as written: #Name#"_s;
    QTest::addRow("placeholder in a BCC send") << u"Hello #Name#"_s << u"Command2"_s << true << 0 << u"#Name#"_s;
    QTest::addRow("unmatched in a merge") << u"Hello #Name# in #City#"_s << u"Command9"_s << false << 0
                                          << u"match no column of the send list and would go out as written: #City#"_s;
    // Ann has a company and bob has none, hence 1 of 2, with the address of the row that lacks it.
    QTest::addRow("empty value in a merge") << u"From #Company#"_s << u"Command9"_s << false << 0
                                            << u"Rows with no value for #Company#: 1 of 2 (bob@example.org)"_s;
    // The two ticked rows make one pack; with the user's own address that is 3 recipients, over a
    // limit of 2. The next row allows exactly 3, which must pass, so the comparison is strict.
    QTest::addRow("pack over the limit") << u"Hello"_s << u"Command2"_s << true << 2
                                         << u"up to 3 recipients (your address and the pack), more than the 2"_s;
    QTest::addRow("pack within the limit") << u"Hello"_s << u"Command2"_s << true << 3 << QString();
}

void tst_dlgSendPreview::checkBeforeARun()
{
    QFETCH(QString, subject);
    QFETCH(QString, button);
    QFETCH(bool, bcc);
    QFETCH(int, limit);
    QFETCH(QString, finding);
    m_world->compose(subject, u"Hi #Unsubscribe#"_s);   // a way out: its note is a case of its own
    // Set after the dialog was loaded, so this works because the check reads the limit when the
    // button is pressed.
    m_world->application->account.recipientsPerMessage = limit;
    if (button == u"Command9"_s)
        m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    if (bcc) {
        m_dlg->findChild<QRadioButton *>(u"Option2"_s)->click();
        // A pack size of 5 is larger than the two ticked rows, so the size check has to count the
        // recipients really in the pack: 2 and not 5.
        m_dlg->findChild<QLineEdit *>(u"Text2"_s)->setText(u"5"_s);
    }
    tick(0);
    tick(1);
    // An answer is the index of a button in the list the box offers. 1 is Back here because the
    // buttons are Send anyway and Back; with Show Them in between, 1 means something else.
    m_world->prompts.answers = {1};   // Back
    m_dlg->findChild<QPushButton *>(button)->click();

    if (finding.isEmpty()) {
        // With no finding the dialog must not ask at all; the queued answer stays unused and the
        // run is accepted at once.
        QVERIFY(m_world->prompts.choices.empty());
        QVERIFY(m_dlg->sendRequest());
        return;
    }
    QCOMPARE(m_world->prompts.choices.size(), size_t(1));
    QVERIFY2(m_world->prompts.choices[0].text.contains(finding), qPrintable(m_world->prompts.choices[0].text));
    QCOMPARE(m_world->prompts.choices[0].buttons, (QStringList{u"Send anyway"_s, u"Back"_s}));
    QVERIFY(!m_dlg->sendRequest());
    QVERIFY(m_dlg->sendList().rows.isEmpty());
    QCOMPARE(m_dlg->CheckCount(), 2);   // the ticks stay

    // The second press uses the same dialog with nothing ticked again, which shows that Back left
    // it ready to send.
    m_world->prompts.answers = {0};   // Send anyway
    m_dlg->findChild<QPushButton *>(button)->click();
    QVERIFY(m_dlg->sendRequest());
    QCOMPARE(m_dlg->sendList().rows.size(), 2);
    QVERIFY(m_world->prompts.messages.empty());
}

// Addresses on the suppression list: the box says how many and which, Show Them lists them and
// asks again; the run itself leaves them out when the store makes it.
void tst_dlgSendPreview::checkBeforeARunNamesAndShowsTheSuppressedAddresses()
{
    m_world->mailStore->runs().suppress({{u"ANN@example.org"_s, host::SuppressionReason::Unsubscribed, {}, {}, {}}});
    m_world->compose(u"Hello"_s, u"Hi"_s);
    tick(0);
    tick(1);
    // One answer for each time the box appears: index 1 of the three buttons opens the list, then
    // the box comes back and index 0 sends.
    m_world->prompts.answers = {1, 0};   // Show Them, then Send anyway
    m_dlg->findChild<QPushButton *>(u"Command2"_s)->click();
    QCOMPARE(m_world->prompts.choices.size(), size_t(2));
    QVERIFY2(m_world->prompts.choices[0].text.contains(u"1 of the addresses are on the suppression list"_s),
             qPrintable(m_world->prompts.choices[0].text));
    QCOMPARE(m_world->prompts.choices[0].buttons, (QStringList{u"Send anyway"_s, u"Show Them"_s, u"Back"_s}));
    // The list itself is a plain message, so it is counted apart from the two choices.
    QCOMPARE(m_world->prompts.messages.size(), size_t(1));
    QVERIFY2(m_world->prompts.messages[0].text.startsWith(u"ANN@example.org (unsubscribed, "_s),
             qPrintable(m_world->prompts.messages[0].text));
    QVERIFY(m_dlg->sendRequest());
}

// On for copies of their own, off and disabled for BCC packs; the user's choice comes back when
// BCC is left again, and the fields follow the switch.
void tst_dlgSendPreview::unsubscribeSwitchFollowsTheWayOfSending()
{
    auto *tabs = m_dlg->findChild<QTabWidget *>(u"SSTab1"_s);
    auto *offer = m_dlg->findChild<QCheckBox *>(u"chkUnsubscribe"_s);
    auto *address = m_dlg->findChild<QLineEdit *>(u"txtUnsubscribeAddress"_s);
    auto *panel = m_dlg->findChild<QWidget *>(u"picUnsubscribe"_s);
    const struct {
        int tab;
        bool bcc;
        bool on;
    } cases[] = {{0, false, true}, {0, true, false}, {1, false, true}, {2, false, true}, {0, false, true}};
    // The order matters. The third case moves to tab 1 while Option2 is still chosen on tab 0, so
    // it shows that BCC turns the switch off on its own tab alone. The last case goes back to tab
    // 0 and picks Option1, and the switch must be on again.
    for (const auto &each : cases) {
        tabs->setCurrentIndex(each.tab);
        if (each.tab == 0)
            m_dlg->findChild<QRadioButton *>(each.bcc ? u"Option2"_s : u"Option1"_s)->click();
        QCOMPARE(offer->isChecked(), each.on);
        QCOMPARE(offer->isEnabled(), !each.bcc);
        QCOMPARE(address->isEnabled(), each.on);
        // isHidden() and not isVisible(): the dialog is never shown by this test, so isVisible()
        // would be false whatever the panel's own state.
        QVERIFY(!panel->isHidden());
    }
    QCOMPARE(address->placeholderText(), u"me@example.org"_s);   // the sender's, unless another is typed
    tabs->setCurrentIndex(3);
    QVERIFY(panel->isHidden());

    tabs->setCurrentIndex(1);
    // click() emits clicked() as a press by the user does, whereas setChecked() would emit
    // toggled() alone.
    offer->click();   // off by the user: it stays off on the other tabs
    QVERIFY(!offer->isChecked());
    QVERIFY(!address->isEnabled());
    tabs->setCurrentIndex(2);
    QVERIFY(!offer->isChecked());
}

// The switch and the fields reach the run request as the command line's options do; the address
// and page are offered again by the next dialog. BCC packs and a switch turned off offer none.
void tst_dlgSendPreview::unsubscribeChoiceReachesTheRunRequestAndIsOfferedAgain()
{
    // The placeholder in the body keeps the warning about a missing way out from appearing, so no
    // answer needs to be queued for the press below.
    m_world->compose(u"Hello"_s, u"Hi #Unsubscribe#"_s);
    m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    // The spaces around the address must be trimmed in both the request and the stored setting.
    m_dlg->findChild<QLineEdit *>(u"txtUnsubscribeAddress"_s)->setText(u" leave@example.org "_s);
    const QString page = u"https://example.org/out?t={token}&who=#EMail#"_s;
    m_dlg->findChild<QLineEdit *>(u"txtUnsubscribePage"_s)->setText(page);
    tick(0);
    m_dlg->findChild<QPushButton *>(u"Command9"_s)->click();
    QVERIFY(m_world->prompts.choices.empty());
    QVERIFY(m_dlg->sendRequest());
    const sending::SendRequest::Unsubscribe sent = m_dlg->sendRequest()->unsubscribe;
    QVERIFY(sent.on);
    QCOMPARE(sent.address, u"leave@example.org"_s);
    // The page goes into the request as a template: {token} and #EMail# are still unfilled, since
    // their values differ from row to row.
    QCOMPARE(sent.page, page);
    QVERIFY(sent.key.isEmpty());   // the send command makes the run's key, as for the command line
    QCOMPARE(m_world->stored(u"UnsubscribeAddress"_s), u"leave@example.org"_s);
    QCOMPARE(m_world->stored(u"UnsubscribePage"_s), page);

    // A second dialog on the same context stands for the user opening it again later. Nothing but
    // the stored settings can bring the address and page over to it.
    dialog::dlgSend next(m_world->context);
    next.Form_Load();
    QCOMPARE(next.findChild<QLineEdit *>(u"txtUnsubscribeAddress"_s)->text(), u"leave@example.org"_s);
    QCOMPARE(next.findChild<QLineEdit *>(u"txtUnsubscribePage"_s)->text(), page);

    // A page that is no https address: said before anything else, and nothing is sent.
    next.findChild<QLineEdit *>(u"txtUnsubscribePage"_s)->setText(u"http://example.org/out"_s);
    // tick() works on m_dlg, so the new dialog's row is ticked by hand; it starts with no ticks of
    // its own.
    QAbstractItemModel *model = next.findChild<QTreeView *>(u"ListView1"_s)->model();
    QVERIFY(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    next.findChild<QPushButton *>(u"Command2"_s)->click();
    QVERIFY(!next.sendRequest());
    QVERIFY(next.sendList().rows.isEmpty());
    QVERIFY(!m_world->prompts.messages.empty());
    QVERIFY2(m_world->prompts.messages.back().text.contains(u"is not an https address"_s),
             qPrintable(m_world->prompts.messages.back().text));

    // BCC packs: no way out, whatever the fields say.
    next.findChild<QRadioButton *>(u"Option2"_s)->click();
    // The http page refused a moment ago is still in the field. The run goes through all the same,
    // because the page is not checked when BCC packs offer no link.
    next.findChild<QPushButton *>(u"Command2"_s)->click();
    QVERIFY(next.sendRequest());
    QVERIFY(!next.sendRequest()->unsubscribe.on);
    // The stored page is still the earlier https one, so neither the refused press nor the BCC run
    // wrote the http address over it.
    QCOMPARE(m_world->stored(u"UnsubscribePage"_s), page);   // nothing offered, nothing remembered
}

void tst_dlgSendPreview::checkBeforeARunWarnsOfAMessageWithNoWayOut_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("bcc");
    QTest::addColumn<bool>("switchOff");
    // True when the box is expected. That takes copies of their own, the switch on and a body
    // without #Unsubscribe#; if one of these fails, as in the last three rows, there is no
    // warning.
    QTest::addColumn<bool>("warned");
    QTest::addRow("basic send, no placeholder") << u"Hi"_s << u"Command2"_s << false << false << true;
    QTest::addRow("merge, no placeholder") << u"Hi #Name#"_s << u"Command9"_s << false << false << true;
    QTest::addRow("merge with the placeholder") << u"Hi #Unsubscribe#"_s << u"Command9"_s << false << false << false;
    QTest::addRow("switch turned off") << u"Hi"_s << u"Command2"_s << false << true << false;
    QTest::addRow("BCC packs") << u"Hi"_s << u"Command2"_s << true << false << false;
}

// The same note the command line prints, here a finding the user can send past.
void tst_dlgSendPreview::checkBeforeARunWarnsOfAMessageWithNoWayOut()
{
    QFETCH(QString, body);
    QFETCH(QString, button);
    QFETCH(bool, bcc);
    QFETCH(bool, switchOff);
    QFETCH(bool, warned);
    m_world->compose(u"Hello"_s, body);
    if (button == u"Command9"_s)
        m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    if (bcc)
        m_dlg->findChild<QRadioButton *>(u"Option2"_s)->click();
    if (switchOff)
        m_dlg->findChild<QCheckBox *>(u"chkUnsubscribe"_s)->click();
    tick(0);
    tick(1);
    // Queued for all rows but used just by those that are warned. Either way the run must be
    // accepted, so this finding never blocks sending by itself.
    m_world->prompts.answers = {0};   // Send anyway
    m_dlg->findChild<QPushButton *>(button)->click();
    QVERIFY(m_dlg->sendRequest());
    if (!warned) {
        QVERIFY(m_world->prompts.choices.empty());
        return;
    }
    QCOMPARE(m_world->prompts.choices.size(), size_t(1));
    QVERIFY2(m_world->prompts.choices[0].text.contains(
                 u"The message's text offers no way to unsubscribe: put #Unsubscribe# where the link should go"_s),
             qPrintable(m_world->prompts.choices[0].text));
    QCOMPARE(m_world->prompts.choices[0].buttons, (QStringList{u"Send anyway"_s, u"Back"_s}));
}

// "#Unsubscribe#" shows as the row's own link, as the copy carries it: the page with the row's
// token and values, a link in HTML; the test copy carries the header too.
void tst_dlgSendPreview::previewShowsTheRowsOwnUnsubscribeLink()
{
    m_world->compose(u"Hello"_s, u"<p>Leave: #Unsubscribe#</p>"_s, true);
    m_dlg->findChild<QTabWidget *>(u"SSTab1"_s)->setCurrentIndex(1);
    m_dlg->findChild<QLineEdit *>(u"txtUnsubscribePage"_s)->setText(u"https://example.org/out?t={token}&who=#EMail#"_s);
    tick(0);
    tick(1);
    // Filled inside the preview and compared after it; capturing by reference works because
    // inPreview() returns once the window is closed.
    QStringList tokens;
    inPreview(u"cmdPreview_1"_s, [&](QWidget *window) {
        auto *body = window->findChild<QTextBrowser *>(u"brwBody"_s);
        for (const char *who : {"ann", "bob"}) {
            const QString shown = body->toPlainText();
            const auto link =
                QRegularExpression(
                    u"^Leave: https://example.org/out\\?t=(\\S+)&who=%1%40example.org$"_s.arg(QString::fromLatin1(who)))
                    .match(shown);
            QVERIFY2(link.hasMatch(), qPrintable(shown));
            tokens.append(link.captured(1));
            QVERIFY(body->toHtml().contains(u"href=\"https://example.org/out?t="_s));
            // After bob this is the last copy and the button is disabled; click() on a disabled
            // button does nothing, so the extra press at the end of the loop does no harm.
            window->findChild<QPushButton *>(u"cmdNext"_s)->click();
        }
    });
    QCOMPARE(tokens.size(), 2);
    // Two rows must not share a token, or an answer could not be traced to one recipient.
    QVERIFY(tokens[0] != tokens[1]);
    // find() looks for a token in a text. Getting the same string back means the whole captured
    // part is one token, with nothing cut off or added.
    QCOMPARE(inbox::UnsubscribeToken::find(tokens[0]), tokens[0]);   // shaped as a token

    m_world->prompts.messages.clear();
    m_dlg->findChild<QPushButton *>(u"cmdSendTest_1"_s)->click();
    const auto queued = outbox();
    QCOMPARE(queued.size(), 1);
    QVERIFY2(queued[0].htmlBody().contains(u"https://example.org/out?t="_s), qPrintable(queued[0].htmlBody()));
    // No placeholder may be left in the test copy: it must carry a real link as the run's copies
    // do.
    QVERIFY(!queued[0].htmlBody().contains(u"#Unsubscribe#"_s));
}

QTEST_MAIN(tst_dlgSendPreview)
#include "tst_dlgSendPreview.moc"
