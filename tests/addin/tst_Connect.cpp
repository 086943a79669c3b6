// The add-in's connection and the button it puts on message windows, against the host's
// command-bar model.

#include "Connect.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "host/Application.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using host::CommandBarControl;

// The face given to the Send control. The kept button is made without a face, so finding this
// number on it shows that the add-in copied it.
constexpr int sendFace = 3738;
const QString addedCaption = u"Corvane Send mass mail"_s;

// Carries nothing but an item class, the value on which the tests below expect the button's
// visibility to depend.
class TestItem final : public host::Item
{
public:
    explicit TestItem(int itemClass) : m_class(itemClass) {}
    int Class() const override { return m_class; }
    QString TypeName() const override { return u"TestItem"_s; }

private:
    int m_class;
};

// A message window as the add-in sees it; its bars are the real command-bar model.
class TestWindow final : public host::Inspector
{
public:
    explicit TestWindow(int itemClass) : m_item(std::make_shared<TestItem>(itemClass)) {}

    std::shared_ptr<host::Item> CurrentItem() override
    {
        if (itemFails)
            throw mm::Error(u"The item cannot be read."_s);
        return m_item;
    }
    int EditorType() const override { return host::olEditorText; }
    host::CommandBars &commandBars() override
    {
        if (barsFail)
            throw mm::Error(u"The command bars cannot be read."_s);
        return bars;
    }

    // The "Standard" bar as the host builds it, with or without its own Send control.
    host::CommandBar &addStandardBar(bool withSend)
    {
        host::CommandBar &bar = bars.add(u"Standard"_s);
        if (withSend) {
            auto send = std::make_shared<CommandBarControl>(host::msoControlButton, host::idSend, false);
            send->setCaption(u"Send"_s);
            send->setFaceId(sendFace);
            // Send goes on first, so it is item 1 and a button appended after it is item 2.
            bar.append(send);
        }
        return bar;
    }

    // Public so that tests can look at the controls directly, even while commandBars() is set to
    // throw.
    host::CommandBars bars;
    // Each flag makes one accessor throw, so that a test can break one step of preparing a window
    // and watch the other. Set it before NewInspector is raised for the window.
    bool itemFails = false;
    bool barsFail = false;

private:
    std::shared_ptr<TestItem> m_item;
};

// Claims to have no windows, so the tests bring every window to the add-in by raising the
// NewInspector event.
class TestInspectors final : public host::Inspectors
{
public:
    int Count() override { return 0; }
    std::shared_ptr<host::Inspector> Item(int) override { throw mm::Error(u"No windows."_s); }
};

// Gives the add-in its window list and little else: there is no active window, and the store,
// template and run calls throw. For a failing connection, inspectorsFail has to be set before
// OnConnection.
class TestApplication final : public host::Application
{
public:
    host::Inspectors &Inspectors() override
    {
        if (inspectorsFail)
            throw mm::Error(u"The windows cannot be listed."_s);
        return inspectors;
    }
    std::shared_ptr<host::Inspector> ActiveInspector() override { return nullptr; }
    host::SendingAccountInfo SendingAccount() const override { return {}; }
    host::NameSpace &GetNamespace(const QString &) override { throw mm::Error(u"No store."_s); }
    std::shared_ptr<host::MailItem> CreateItemFromTemplate(const QString &) override
    {
        throw mm::Error(u"No store."_s);
    }
    host::RunStore &Runs() override { throw mm::Error(u"No store."_s); }

    TestInspectors inspectors;
    bool inspectorsFail = false;
};

// What the host puts on a new window's bars.
struct Bars {
    bool standard = true;
    bool send = true;
    // Has an effect only together with `standard`, as the button needs a bar to sit on.
    bool keptButton = false;   // the button restored from the saved layout
};

// Connects the add-in to a test application before each test. Windows then come in through open(),
// or through window() and a separate raise where the test has to change the window before the
// add-in sees it.
class ConnectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QVariantList custom;
        m_connect.OnConnection(m_application, host::ext_cm_Startup, nullptr, custom);
    }

    TestWindow &window(int itemClass, Bars bars)
    {
        // The vector holds pointers, so the references handed out stay valid when later windows
        // make it grow.
        auto &window = *m_windows.emplace_back(std::make_unique<TestWindow>(itemClass));
        if (bars.standard) {
            host::CommandBar &standard = window.addStandardBar(bars.send);
            if (bars.keptButton) {
                // Only the caption is set after construction; the Send face that tests find on
                // this button later must come from the add-in.
                auto kept = std::make_shared<CommandBarControl>(host::msoControlButton, 10001, false);
                kept->setCaption(addedCaption);
                standard.append(kept);
            }
        }
        return window;
    }

    // A window the host opens: it is announced to the add-in.
    TestWindow &open(int itemClass, Bars bars = {})
    {
        TestWindow &opened = window(itemClass, bars);
        m_application->inspectors.NewInspector.raise(opened);
        return opened;
    }

    // A later window: its bar kept the button that an earlier one added.
    TestWindow &openLater(int itemClass) { return open(itemClass, {.keptButton = true}); }

    std::shared_ptr<TestApplication> m_application = std::make_shared<TestApplication>();
    addin::Connect m_connect;
    std::vector<std::unique_ptr<TestWindow>> m_windows;
};

// The add-in's controls on a window's "Standard" bar.
std::vector<std::shared_ptr<CommandBarControl>> addedButtons(TestWindow &window)
{
    // Goes to window.bars and not through commandBars(), so it also works on a window whose
    // barsFail is set. Captions are compared without regard to case, and controls of every type
    // count.
    std::vector<std::shared_ptr<CommandBarControl>> found;
    for (const auto &control : window.bars(u"Standard"_s).controls()) {
        if (control->Caption().compare(addedCaption, Qt::CaseInsensitive) == 0)
            found.push_back(control);
    }
    return found;
}

TEST_F(ConnectTest, TheFirstWindowGetsANewButtonLikeSendAtTheEndOfItsStandardBar)
{
    TestWindow &window = open(host::olMail);

    const host::CommandBar &bar = window.bars(u"Standard"_s);
    // Send and the new button. Item() counts from 1, so item 2 is the end of the bar.
    ASSERT_EQ(bar.Count(), 2);
    const auto button = bar.Item(2);
    EXPECT_EQ(m_connect.goButton, button);
    EXPECT_EQ(button->Caption(), addedCaption);
    EXPECT_EQ(button->Type(), host::msoControlButton);
    EXPECT_FALSE(button->Temporary());
    EXPECT_NE(button->Id(), host::idSend);
    EXPECT_EQ(button->Style(), host::msoButtonIconAndCaption);
    EXPECT_EQ(button->FaceId(), sendFace);
    EXPECT_TRUE(button->Visible());
}

// The kept button has to be reused: the count stays at 2, Send and the kept button, and goButton
// moves on from the first window's button to this one. The Send face and the icon-and-caption
// style are expected on it just as on a new button.
TEST_F(ConnectTest, ALaterWindowWhoseBarKeptTheButtonFindsItByCaptionInAnyCase)
{
    open(host::olMail);
    TestWindow &later = openLater(host::olMail);

    const host::CommandBar &bar = later.bars(u"Standard"_s);
    ASSERT_EQ(bar.Count(), 2);
    const auto kept = bar.Item(2);
    EXPECT_EQ(m_connect.goButton, kept);
    EXPECT_EQ(kept->Style(), host::msoButtonIconAndCaption);
    EXPECT_EQ(kept->FaceId(), sendFace);
}

// Preparing the second window must not unhook the first: both buttons keep a Click subscriber,
// although goButton can point at only one of them.
TEST_F(ConnectTest, EachWindowHasItsOwnButtonAndGoButtonIsTheOneOfTheWindowPreparedLast)
{
    TestWindow &first = open(host::olMail);
    TestWindow &second = openLater(host::olMail);

    ASSERT_EQ(addedButtons(first).size(), 1u);
    ASSERT_EQ(addedButtons(second).size(), 1u);
    EXPECT_EQ(m_connect.goButton, addedButtons(second).front());
    EXPECT_TRUE(addedButtons(first).front()->Click.hasSubscribers());
    EXPECT_TRUE(addedButtons(second).front()->Click.hasSubscribers());
}

struct VisibilityCase {
    const char *name;
    int itemClass;
    bool visible;
    // GoogleTest finds this by argument lookup and prints the case's name in place of the struct's
    // raw bytes.
    friend void PrintTo(const VisibilityCase &c, std::ostream *os) { *os << c.name; }
};

// Joins the connected fixture with a case parameter; each case gets a fresh fixture, so no button
// carries over from one item class to the next.
class ButtonVisibility : public ConnectTest, public testing::WithParamInterface<VisibilityCase>
{};

// The button is added whatever the item class, so the count is 1 in every case and only the
// visibility differs.
TEST_P(ButtonVisibility, TheButtonIsShownForMailMessagesOnly)
{
    TestWindow &window = open(GetParam().itemClass);
    ASSERT_EQ(addedButtons(window).size(), 1u);
    EXPECT_EQ(addedButtons(window).front()->Visible(), GetParam().visible);
}

constexpr VisibilityCase visibilityCases[] = {
    {"mail", host::olMail, true},
    {"contact", host::olContact, false},
    {"appointment", host::olAppointment, false},
    {"distribution_list", host::olDistributionList, false},
};
// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ItemClasses, ButtonVisibility, testing::ValuesIn(visibilityCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Visibility belongs to the window's own button: opening the contact window after the mail window
// must leave the mail window's button shown. All three are checked at the end, when every window
// has been prepared.
TEST_F(ConnectTest, AContactWindowHidesItsButtonAndTheNextMailWindowShowsItsOwn)
{
    TestWindow &mail = open(host::olMail);
    TestWindow &contact = openLater(host::olContact);
    TestWindow &nextMail = openLater(host::olMail);

    EXPECT_TRUE(addedButtons(mail).front()->Visible());
    EXPECT_FALSE(addedButtons(contact).front()->Visible());
    EXPECT_TRUE(addedButtons(nextMail).front()->Visible());
}

// With no Send control there is nothing to copy from, so the style stays automatic and the face 0,
// while the caption is still set and the button still shown.
TEST_F(ConnectTest, WithoutASendControlTheButtonKeepsTheDefaultStyleAndFace)
{
    TestWindow &window = open(host::olMail, {.send = false});

    ASSERT_EQ(addedButtons(window).size(), 1u);
    const auto button = addedButtons(window).front();
    EXPECT_EQ(button->Caption(), addedCaption);
    EXPECT_EQ(button->Style(), host::msoButtonAutomatic);
    EXPECT_EQ(button->FaceId(), 0);
    EXPECT_TRUE(button->Visible());
}

// With no bar to search, goButton keeps pointing at the mail window's button, and the item class
// of each new window is applied to that one: the contact hides it, the next mail shows it again.
// The last check makes sure that no second button was added to the first window meanwhile.
TEST_F(ConnectTest, AWindowWithoutAStandardBarLeavesGoButtonOnThePreviousButtonAndSetsItsVisibility)
{
    TestWindow &mail = open(host::olMail);
    const auto button = m_connect.goButton;

    open(host::olContact, {.standard = false});
    EXPECT_EQ(m_connect.goButton, button);
    EXPECT_FALSE(button->Visible());

    open(host::olMail, {.standard = false});
    EXPECT_EQ(m_connect.goButton, button);
    EXPECT_TRUE(button->Visible());
    EXPECT_EQ(addedButtons(mail).size(), 1u);
}

// The first window gets a new button because goButton is still empty then. Here it already holds
// that button when the search fails, so the second bar stays without one, and the contact's item
// class hides the button of the first window.
TEST_F(ConnectTest, AFailingSearchLeavesGoButtonOnThePreviousButtonSoNoButtonIsAdded)
{
    open(host::olMail);
    const auto previous = m_connect.goButton;
    // A bar that lost the button (its layout was not kept): the search by caption fails.
    TestWindow &bare = open(host::olContact);
    EXPECT_EQ(m_connect.goButton, previous);
    EXPECT_TRUE(addedButtons(bare).empty());
    EXPECT_FALSE(previous->Visible());
}

TEST_F(ConnectTest, UnreadableCommandBarsSkipTheBarStepsButTheVisibilityStepStillRuns)
{
    open(host::olMail);
    const auto previous = m_connect.goButton;
    // Built with window() so that barsFail is set before the add-in sees the window.
    TestWindow &failing = window(host::olContact, {.keptButton = true});
    failing.barsFail = true;
    // Starts capturing just before the raise, so the first message is one about this window.
    const LogCapture log("corvane.addin");

    m_application->inspectors.NewInspector.raise(failing);

    EXPECT_EQ(m_connect.goButton, previous);
    EXPECT_FALSE(previous->Visible());
    ASSERT_FALSE(log.messages().isEmpty());   // the skipped steps say why
    EXPECT_TRUE(log.messages().first().contains(u"The command bars cannot be read."_s))
        << log.messages().first().toStdString();
}

TEST_F(ConnectTest, AnUnreadableItemLeavesTheVisibilityButTheButtonIsStillPrepared)
{
    TestWindow &failing = window(host::olMail, {.keptButton = true});
    const auto kept = addedButtons(failing).front();
    // Hidden beforehand: for a mail item the visibility step would show the button, so finding it
    // still hidden proves that the step did not take effect.
    kept->setVisible(false);
    failing.itemFails = true;

    m_application->inspectors.NewInspector.raise(failing);

    EXPECT_EQ(m_connect.goButton, kept);
    EXPECT_EQ(kept->FaceId(), sendFace);
    EXPECT_FALSE(kept->Visible());
}

// The popup has the caption and id of a kept button but type 10, so the caption alone must not be
// enough for a match. The bar ends up with Send, the popup and the new button, hence a count of 3.
TEST_F(ConnectTest, AControlWithTheCaptionButAnotherTypeIsNotTheButtonSoOneIsAdded)
{
    TestWindow &opened = window(host::olMail, {});
    host::CommandBar &bar = opened.bars(u"Standard"_s);
    auto popup = std::make_shared<CommandBarControl>(10, 10001, false);
    popup->setCaption(addedCaption);
    bar.append(popup);

    m_application->inspectors.NewInspector.raise(opened);

    ASSERT_EQ(bar.Count(), 3);
    EXPECT_EQ(m_connect.goButton, bar.Item(3));
    EXPECT_EQ(bar.Item(3)->Type(), host::msoControlButton);
}

TEST_F(ConnectTest, ShutdownReleasesTheHostAndDisconnectionLeavesTheButtonOnTheBar)
{
    TestWindow &window = open(host::olMail);
    // Holds the button on its own, so its subscribers can still be checked after the add-in has
    // let go of it.
    const auto button = m_connect.goButton;
    EXPECT_EQ(m_connect.goInspectors, &m_application->inspectors);
    EXPECT_TRUE(m_application->inspectors.NewInspector.hasSubscribers());

    QVariantList custom;
    m_connect.OnBeginShutdown(custom);
    m_connect.OnDisconnection(host::ext_dm_HostShutdown, custom);

    EXPECT_EQ(m_connect.goInspectors, nullptr);
    EXPECT_FALSE(m_application->inspectors.NewInspector.hasSubscribers());
    EXPECT_FALSE(button->Click.hasSubscribers());
    EXPECT_EQ(addedButtons(window).size(), 1u);
    // Only the fixture's own pointer is left, which shows that the add-in kept no reference to the
    // application.
    EXPECT_EQ(m_application.use_count(), 1);
}

// Does without the fixture, whose SetUp would already have connected an add-in. Two failures are
// tried, a window list that throws and a null application; both must stay inside OnConnection and
// leave goInspectors null.
TEST(ConnectConnection, ErrorsWhileConnectingAreIgnored)
{
    QVariantList custom;
    auto failing = std::make_shared<TestApplication>();
    failing->inspectorsFail = true;
    addin::Connect connect;
    EXPECT_NO_THROW(connect.OnConnection(failing, host::ext_cm_Startup, nullptr, custom));
    EXPECT_EQ(connect.goInspectors, nullptr);

    addin::Connect withoutHost;
    EXPECT_NO_THROW(withoutHost.OnConnection(nullptr, host::ext_cm_Startup, nullptr, custom));
    EXPECT_EQ(withoutHost.goInspectors, nullptr);
}

}   // namespace
