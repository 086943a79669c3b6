// The send buttons of the sending dialog: their two checks, the send list they build and the
// result flags, over a mail store written by the test.

#include "DialogWorld.h"
#include "dialog/dlgSend.h"
#include "sending/SendList.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

// QtTest runs init before and cleanup after each test function and each of its data rows, so a
// tick or a typed value cannot leak into the next case. The store made by init has ann, bob and
// cem in the main list, and a second card with ann's address in the sub-folder Team. The tests
// press buttons by their object names and then read sendRequest, sendList and the boxes recorded
// by the scripted prompts.
class tst_dlgSendSendList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void checksApplyToEverySendButton_data();
    void checksApplyToEverySendButton();
    void sendWithNothingTickedSaysSoAndKeepsTheDialog();
    void ticksOfEveryListInOrderAndAgainAfterAFailedCheck();
    void anAddressTickedInTwoListsIsNamedBeforeSending_data();
    void anAddressTickedInTwoListsIsNamedBeforeSending();
    void closeWithoutSendingClearsTheRequest();
    void enterInTheOwnAddressPressesNoButton();

private:
    void tick(int row);

    // Declared before the dialog: members are destroyed in reverse order, so the dialog also goes
    // first when cleanup did not run.
    std::unique_ptr<DialogWorld> m_world;
    std::unique_ptr<dialog::dlgSend> m_dlg;
};

// The cards are on disk before the dialog is built and loaded, so the lists it shows can hold
// them. A QVERIFY that fails here makes QtTest skip the test function instead of running it on a
// half-made store.
void tst_dlgSendSendList::init()
{
    m_world = std::make_unique<DialogWorld>();
    QDir().mkpath(m_world->contactsPath());
    QFile file(m_world->contactsPath() + u"/cards.vcf"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const char *name : {"ann", "bob", "cem"})
        file.write(QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + name + "\r\nN:Lee;" + name + "\r\nEMAIL:" + name
                   + "@example.org\r\nEND:VCARD\r\n");
    file.close();
    QDir().mkpath(m_world->contactsPath() + u"/Team"_s);
    QFile team(m_world->contactsPath() + u"/Team/ann.vcf"_s);
    QVERIFY(team.open(QIODevice::WriteOnly));
    // The UID differs from the one of the first ann card while the address is the same, so the two
    // are separate contacts that share an address.
    team.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-at-work\r\nN:Lee;Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    team.close();
    m_dlg = std::make_unique<dialog::dlgSend>(m_world->context);
    m_dlg->Form_Load();
}

// The dialog goes before its world, and the world before the next one is made: its end points
// the program folder back.
void tst_dlgSendSendList::cleanup()
{
    m_dlg.reset();
    m_world.reset();
}

// Sets the check state through the model of ListView1 as it is at the moment of the call, so the
// same row number means another contact once a different folder is in front. A failed QVERIFY
// returns from this helper but not from the test that called it.
void tst_dlgSendSendList::tick(int row)
{
    QAbstractItemModel *model = m_dlg->findChild<QTreeView *>(u"ListView1"_s)->model();
    QVERIFY(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
}

// Builds six cases for each of three buttons, 18 rows in all, so that no button can skip a check
// the others make.
void tst_dlgSendSendList::checksApplyToEverySendButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("packSize");
    QTest::addColumn<QString>("ownAddress");
    QTest::addColumn<QString>("firstLine");
    for (const char *button : {"Command2", "Command9", "Command11"}) {
        const QString name = QString::fromLatin1(button);
        QTest::addRow("%s empty pack size", button)
            << name << QString() << u"me@example.org"_s
            << u"The number of addresses per BCC mail must be greater than 0."_s;
        QTest::addRow("%s letters", button) << name << u"abc"_s << u"me@example.org"_s
                                            << u"The number of addresses per BCC mail must be greater than 0."_s;
        // The leading space makes sure that the text is judged as the number 0 and not just
        // compared with "0".
        QTest::addRow("%s zero", button) << name << u" 0"_s << u"me@example.org"_s
                                         << u"The number of addresses per BCC mail must be greater than 0."_s;
        // Sizes that round below 1 would end the run with a division by zero after the check.
        QTest::addRow("%s rounds to zero", button) << name << u"0.5"_s << u"me@example.org"_s
                                                   << u"The number of addresses per BCC mail must be greater than 0."_s;
        QTest::addRow("%s negative", button) << name << u"-5"_s << u"me@example.org"_s
                                             << u"The number of addresses per BCC mail must be greater than 0."_s;
        // The size 1.5 has to pass the first check, which leaves the address with its two @ signs
        // as the sole reason for the refusal.
        QTest::addRow("%s invalid own address", button)
            << name << u"1.5"_s << u"me@@example.org"_s
            << u"The address in the Your E-Mail Address box is not a valid e-mail address."_s;
    }
}

void tst_dlgSendSendList::checksApplyToEverySendButton()
{
    QFETCH(QString, button);
    QFETCH(QString, packSize);
    QFETCH(QString, ownAddress);
    QFETCH(QString, firstLine);
    // setText works on a disabled box too, so the own address can be filled in without choosing
    // Option2 first.
    m_dlg->findChild<QLineEdit *>(u"Text2"_s)->setText(packSize);
    m_dlg->findChild<QLineEdit *>(u"Text3"_s)->setText(ownAddress);
    // With a recipient ticked, the box that follows cannot be the one about an empty selection.
    tick(0);
    m_dlg->findChild<QPushButton *>(button)->click();

    // One box and no more: a refused check must end the press, without a second complaint after
    // it.
    QCOMPARE(m_world->prompts.messages.size(), size_t(1));
    const auto &box = m_world->prompts.messages.front();
    QCOMPARE(box.icon, dialog::Icon::Exclamation);
    QCOMPARE(box.title, u"Warning"_s);
    QCOMPARE(box.text, firstLine + u"\r\nPlease correct it on the Basic tab and try again."_s);
    // An empty request is how the dialog says that no run is to start; the row list has to be
    // empty as well, although a row was ticked.
    QVERIFY(!m_dlg->sendRequest());
    QVERIFY(m_dlg->sendList().rows.isEmpty());
    QCOMPARE(m_dlg->findChild<QLineEdit *>(u"Text3"_s)->text(), ownAddress);   // the box keeps its text
}

// Nothing ticked: the buttons say so and the dialog stays; no run starts, nothing is used up.
void tst_dlgSendSendList::sendWithNothingTickedSaysSoAndKeepsTheDialog()
{
    for (const QString &button : {u"Command2"_s, u"Command9"_s, u"Command11"_s}) {
        // Cleared in each round, so that the count of 1 and front() below belong to the button
        // just pressed.
        m_world->prompts.messages.clear();
        m_dlg->findChild<QPushButton *>(button)->click();
        QVERIFY(!m_dlg->sendRequest());
        QVERIFY(m_dlg->sendList().rows.isEmpty());
        QCOMPARE(m_world->prompts.messages.size(), 1);
        QCOMPARE(m_world->prompts.messages.front().icon, dialog::Icon::Exclamation);
        QVERIFY(m_world->prompts.messages.front().text.startsWith(u"No recipient is ticked."_s));
    }
}

// Ticks row 2 before row 0 to tell list order from tick order, and sends twice to show that a
// refused press leaves the ticks in place and no rows behind.
void tst_dlgSendSendList::ticksOfEveryListInOrderAndAgainAfterAFailedCheck()
{
    tick(2);
    tick(0);
    m_dlg->findChild<QLineEdit *>(u"Text2"_s)->setText(u"0"_s);
    m_dlg->findChild<QPushButton *>(u"Command9"_s)->click();   // refused: columns set, no rows
    QCOMPARE(m_dlg->sendList().headers.size(), 6);
    QVERIFY(m_dlg->sendList().rows.isEmpty());

    // 2.5 arrives as a pack size of 2, so the half is not rounded up.
    m_dlg->findChild<QLineEdit *>(u"Text2"_s)->setText(u"2.5"_s);
    m_dlg->findChild<QPushButton *>(u"Command9"_s)->click();
    QVERIFY(m_dlg->sendRequest());
    QCOMPARE(m_dlg->sendRequest()->mode, sending::SendRequest::Mode::Merged);
    QCOMPARE(m_dlg->sendRequest()->packSize, 2);
    QCOMPARE(m_dlg->sendList().headers.size(), 6);
    const QList<QStringList> rows = m_dlg->sendList().rows;
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].first(), u"ann@example.org"_s);   // list order, not tick order
    // The third column holds the family name, the part before the semicolon in the card's N line.
    QCOMPARE(rows[0].at(2), u"Lee"_s);
    QCOMPARE(rows[1].first(), u"cem@example.org"_s);
}

// The check before the run names the address; the user sends it twice, once, or goes back
// (and a second press after Back builds the same list, not a doubled one). The button pressed
// is told by its place, so it does the same in any language.
void tst_dlgSendSendList::anAddressTickedInTwoListsIsNamedBeforeSending_data()
{
    // One answer for each press of the button, so {2, 0} means Back on the first press and Send
    // anyway on the second.
    QTest::addColumn<QList<int>>("answers");   // 0 Send anyway, 1 Send once, 2 Back
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("language");
    QTest::addRow("send anyway") << QList<int>{0} << true << 2 << u"ENGLISH"_s;
    QTest::addRow("send once") << QList<int>{1} << true << 1 << u"ENGLISH"_s;
    QTest::addRow("back") << QList<int>{2} << false << 0 << u"ENGLISH"_s;
    QTest::addRow("back, then send anyway") << QList<int>{2, 0} << true << 2 << u"ENGLISH"_s;
    QTest::addRow("send once, in Turkish") << QList<int>{1} << true << 1 << u"TURKISH"_s;
    QTest::addRow("back, in Turkish") << QList<int>{2} << false << 0 << u"TURKISH"_s;
}

void tst_dlgSendSendList::anAddressTickedInTwoListsIsNamedBeforeSending()
{
    QFETCH(QList<int>, answers);
    QFETCH(bool, sent);
    QFETCH(int, rows);
    QFETCH(QString, language);
    // The language is loaded after the dialog was built, so the case depends on the box looking up
    // its texts when the button is pressed.
    language::LoadLanguageFile(language);
    tick(0);
    auto *tree = m_dlg->findChild<QTreeView *>(u"TreeView1"_s);
    // The first child of the first top-level entry; the next line makes sure that it is the folder
    // Team before anything relies on it.
    const QModelIndex team = tree->model()->index(0, 0, tree->model()->index(0, 0));
    QCOMPARE(team.data().toString(), u"Team"_s);
    tree->setCurrentIndex(team);   // brings the sub-folder's list in front
    tick(0);
    m_world->prompts.answers = answers;
    for (qsizetype press = 0; press < answers.size(); ++press)
        m_dlg->findChild<QPushButton *>(u"Command2"_s)->click();

    QCOMPARE(m_world->prompts.choices.size(), size_t(answers.size()));
    const auto &box = m_world->prompts.choices.back();
    using language::LangText;
    using language::Text;
    // Two rows with one address count as 1 repeat, because the first of them is not a repetition.
    QVERIFY2(box.text.contains(LangText(Text::PreSendDuplicates, QStringList{u"1"_s, u"ann@example.org"_s})),
             qPrintable(box.text));
    QCOMPARE(
        box.buttons,
        (QStringList{LangText(Text::PreSendSendAnyway), LangText(Text::PreSendSendOnce), LangText(Text::PreSendBack)}));
    // The comparisons above take both sides from LangText and would hold in any language; the
    // fixed words below prove which language was really used.
    if (language == u"ENGLISH"_s) {
        QVERIFY(box.text.contains(u"Rows that repeat an address already in the list: 1 (ann@example.org)"_s));
        QCOMPARE(box.buttons, (QStringList{u"Send anyway"_s, u"Send once to each address"_s, u"Back"_s}));
    } else {
        QCOMPARE(box.buttons.last(), QString::fromUtf8("Geri"));
    }
    QCOMPARE(bool(m_dlg->sendRequest()), sent);
    QCOMPARE(m_dlg->sendList().rows, QList<QStringList>(rows, {u"ann@example.org"_s}));
    QVERIFY(m_world->prompts.messages.empty());
}

// Makes a real request first, so that the last check shows Command12 emptying it and not one that
// was never set.
void tst_dlgSendSendList::closeWithoutSendingClearsTheRequest()
{
    tick(0);
    // Option2 is what turns the same button, Command2, into a run in BCC packs.
    m_dlg->findChild<QRadioButton *>(u"Option2"_s)->click();
    m_dlg->findChild<QPushButton *>(u"Command2"_s)->click();
    QVERIFY(m_dlg->sendRequest());
    QCOMPARE(m_dlg->sendRequest()->mode, sending::SendRequest::Mode::BccPacks);
    m_dlg->findChild<QPushButton *>(u"Command12"_s)->click();
    QVERIFY(!m_dlg->sendRequest());
}

// Enter in a text box is only Enter: it neither imports (a file question) nor sends.
void tst_dlgSendSendList::enterInTheOwnAddressPressesNoButton()
{
    m_dlg->show();
    m_dlg->findChild<QRadioButton *>(u"Option2"_s)->click();   // enables the own-address box
    auto *ownAddress = m_dlg->findChild<QLineEdit *>(u"Text3"_s);
    QVERIFY(ownAddress->isEnabled());
    ownAddress->setFocus();
    // Without a tick, a send button pressed by mistake would be refused and leave no request
    // either, and the test would not notice it.
    tick(0);
    // Return and the keypad's Enter are two different keys in Qt, and a QDialog normally lets
    // either one press its default button, so both are tried.
    QTest::keyClick(ownAddress, Qt::Key_Return);
    QTest::keyClick(ownAddress, Qt::Key_Enter);
    QVERIFY(m_world->prompts.fileQuestions.empty());
    QVERIFY(!m_dlg->sendRequest());
    QVERIFY(m_dlg->isVisible());
}

// Supplies main and runs the slots of the class. The class is declared in a .cpp file, so the moc
// output has to be included after it for Q_OBJECT to link.
QTEST_MAIN(tst_dlgSendSendList)
#include "tst_dlgSendSendList.moc"
