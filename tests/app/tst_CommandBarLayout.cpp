// The saved layout of the message windows' command bars: what an add-in added stays for the
// next window and the next start; nothing else is kept.

#include "CommandBarLayout.h"
#include "HostControls.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks that command bar controls survive in a layout file and that a damaged or absent file does
// no harm. A window is played by a fresh host::CommandBars and a restart by a new CommandBarLayout
// over the same path, so what the second one knows came from the file. buildWindow adds the host's
// Send before it calls restore, so a count of 1 means that nothing was restored and 2 that one
// saved control came back.
class CommandBarLayoutTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_config.isValid()); }

    // The bars of a new window: "Standard" with the host's Send, then the saved layout.
    static void buildWindow(host::CommandBars &bars, const app::CommandBarLayout &layout)
    {
        // Send goes in before the restore, which gives it position 1 and leaves position 2 for the
        // first restored control.
        bars.add(app::standardBarName).append(app::makeHostControl(app::idSend));
        layout.restore(bars);
    }

    QString path() const { return app::CommandBarLayout::pathIn(m_config.path()); }

    QTemporaryDir m_config;
};

TEST_F(CommandBarLayoutTest, AnAddedButtonStaysWithItsPropertiesAcrossARestart)
{
    int addedId = 0;
    {
        app::CommandBarLayout layout(path());
        ASSERT_TRUE(layout.load());
        host::CommandBars bars;
        buildWindow(bars, layout);
        // The second argument is the Temporary flag; false asks for a control that save writes to
        // the file.
        const auto added = bars(app::standardBarName).Add(host::msoControlButton, false);
        added->setCaption(u"Corvane Send mass mail"_s);
        added->setStyle(host::msoButtonIconAndCaption);
        added->setFaceId(app::idSend);
        addedId = added->Id();
        ASSERT_TRUE(layout.save(bars));
    }

    app::CommandBarLayout restarted(path());
    ASSERT_TRUE(restarted.load());
    host::CommandBars bars;
    buildWindow(bars, restarted);

    const host::CommandBar &standard = bars(app::standardBarName);
    ASSERT_EQ(standard.Count(), 2);
    EXPECT_EQ(standard.Item(1)->Id(), host::idSend);
    const auto kept = standard.Item(2);
    EXPECT_EQ(kept->Id(), addedId);
    EXPECT_EQ(kept->Type(), host::msoControlButton);
    EXPECT_EQ(kept->Caption(), u"Corvane Send mass mail"_s);
    EXPECT_EQ(kept->Style(), host::msoButtonIconAndCaption);
    EXPECT_EQ(kept->FaceId(), app::idSend);
    EXPECT_FALSE(kept->Temporary());
    // A control added later in this window gets an identifier of its own.
    EXPECT_GT(bars(app::standardBarName).Add(host::msoControlButton)->Id(), addedId);
}

TEST_F(CommandBarLayoutTest, TemporaryControlsAndTheHostsOwnControlsAreNotSaved)
{
    app::CommandBarLayout layout(path());
    host::CommandBars bars;
    buildWindow(bars, layout);
    bars(app::standardBarName).Add(host::msoControlButton, true)->setCaption(u"For this window only"_s);
    ASSERT_TRUE(layout.save(bars));

    app::CommandBarLayout restarted(path());
    ASSERT_TRUE(restarted.load());
    host::CommandBars next;
    buildWindow(next, restarted);
    // The 1 is the Send that buildWindow adds. A saved temporary control, or a second Send out of
    // the file, would make it 2.
    EXPECT_EQ(next(app::standardBarName).Count(), 1);
}

TEST_F(CommandBarLayoutTest, ADamagedFileIsReportedAndTheBarsStartAsInstalled)
{
    {
        app::CommandBarLayout layout(path());
        host::CommandBars bars;
        buildWindow(bars, layout);
        bars(app::standardBarName).Add(host::msoControlButton)->setCaption(u"Kept"_s);
        ASSERT_TRUE(layout.save(bars));
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The object and its array are opened but not closed, as when writing stops halfway.
    file.write("{\"Standard\": [");
    // Closing flushes the text to disk, so that load meets the cut-off JSON and not an empty file.
    file.close();

    app::CommandBarLayout layout(path());
    const auto loaded = layout.load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().contains(u"damaged"_s)) << loaded.error().toStdString();
    host::CommandBars bars;
    // The layout is used although its load failed: restore must then add nothing.
    buildWindow(bars, layout);
    EXPECT_EQ(bars(app::standardBarName).Count(), 1);
}

TEST_F(CommandBarLayoutTest, AMissingFileIsAnEmptyLayout)
{
    app::CommandBarLayout layout(path());
    ASSERT_TRUE(layout.load());
    host::CommandBars bars;
    buildWindow(bars, layout);
    EXPECT_EQ(bars(app::standardBarName).Count(), 1);
    // Loading and restoring must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(path()));
}

}   // namespace
