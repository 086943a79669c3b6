// The first start's question proposing the server found from the address, offscreen.
#include "SenderDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;
using Proposal = host::signin::ServerProposal;

namespace {

// No DNS answers: only the built-in table of providers proposes anything.
class NoDns final : public host::signin::DnsResolver
{
public:
    // An empty list here and from mx() reads as a domain without records, so the result depends on
    // no network and no resolver of the machine.
    QList<Srv> srv(const QString &) override { return {}; }
    QList<Mx> mx(const QString &) override { return {}; }
};

// A finder over the table that notes whether it ran on the window thread.
struct TableFinder {
    // Both fields are atomic because the finder writes them on the thread the dialog runs it on,
    // while the test reads them on its own.
    std::atomic<int> calls = 0;
    std::atomic<bool> onWindowThread = false;

    app::ServerFinder finder()
    {
        // The function captures this, so a TableFinder must outlive the dialog that holds its
        // finder. Both tests declare the table first, which makes it the last to be destroyed.
        return [this](const QString &address) {
            ++calls;
            if (QThread::currentThread() == qApp->thread())
                onWindowThread = true;
            NoDns dns;
            return host::signin::proposeServer(address, dns);
        };
    }
};

bool waitForText(QLabel *label, const QString &text)
{
    // The nested loop keeps the window thread's events running while the label is polled every 20
    // ms. After 10 seconds the second timer ends the wait.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (label->text().contains(text))
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Either timer may have ended the loop, so the label is read once more: a timeout gives false
    // instead of hanging the test.
    return label->text().contains(text);
}

}   // namespace

TEST(SenderDialog, ProposesTheServerOfTheAddressOffTheWindowThreadForTheUserToAcceptOrChange)
{
    TableFinder table;
    app::SenderDialog dialog(u"Ann Example"_s, table.finder());
    auto *found = dialog.findChild<QLabel *>(u"SenderServerFound"_s);
    auto *address = dialog.findChild<QLineEdit *>(u"SenderAddress"_s);
    auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());

    address->setText(u"ann@gmail.com"_s);
    EXPECT_TRUE(ok->isEnabled());
    ASSERT_TRUE(waitForText(found, u"Proposed for Gmail"_s)) << found->text().toStdString();
    EXPECT_TRUE(found->text().contains(u"signs in with Google"_s)) << found->text().toStdString();
    EXPECT_FALSE(table.onWindowThread);
    EXPECT_TRUE(dialog.findChild<QCheckBox *>(u"SenderUseServer"_s)->isChecked());
    EXPECT_EQ(dialog.findChild<QLineEdit *>(u"SenderServerHost"_s)->text(), u"smtp.gmail.com"_s);

    // sender() is asked anew after each change below, since its result follows the dialog's fields
    // as they stand at the call.
    app::Prompts::Sender accepted = dialog.sender();
    EXPECT_EQ(accepted.name, u"Ann Example"_s);
    EXPECT_EQ(accepted.address, u"ann@gmail.com"_s);
    ASSERT_TRUE(accepted.server.has_value());
    EXPECT_EQ(accepted.server->transportSetting(), u"smtps://smtp.gmail.com:465"_s);
    EXPECT_EQ(accepted.server->signIn, Proposal::SignIn::Google);

    // Changed: STARTTLS moves the port with it; another server keeps no provider's sign-in.
    dialog.findChild<QComboBox *>(u"SenderServerSecurity"_s)->setCurrentIndex(0);
    // Only the security box was touched, yet smtps on 465 became smtp on 587. The host is still
    // Google's, so its sign-in stays.
    EXPECT_EQ(dialog.sender().server->transportSetting(), u"smtp://smtp.gmail.com:587"_s);
    EXPECT_EQ(dialog.sender().server->signIn, Proposal::SignIn::Google);
    dialog.findChild<QLineEdit *>(u"SenderServerHost"_s)->setText(u"relay.example.org"_s);
    dialog.findChild<QSpinBox *>(u"SenderServerPort"_s)->setValue(2525);
    EXPECT_EQ(dialog.sender().server->transportSetting(), u"smtp://relay.example.org:2525"_s);
    EXPECT_EQ(dialog.sender().server->signIn, Proposal::SignIn::Password);

    // Left out: the sender alone.
    dialog.findChild<QCheckBox *>(u"SenderUseServer"_s)->setChecked(false);
    EXPECT_FALSE(dialog.sender().server.has_value());
}

TEST(SenderDialog, AnAddressWithoutAKnownServerProposesNoneAndANewAddressReplacesTheProposal)
{
    TableFinder table;
    app::SenderDialog dialog(u"Bob"_s, table.finder());
    auto *found = dialog.findChild<QLabel *>(u"SenderServerFound"_s);
    auto *address = dialog.findChild<QLineEdit *>(u"SenderAddress"_s);
    address->setText(u"bob@outlook.com"_s);
    ASSERT_TRUE(waitForText(found, u"Proposed for"_s)) << found->text().toStdString();
    EXPECT_EQ(dialog.sender().server->signIn, Proposal::SignIn::Microsoft);

    address->setText(u"bob@unknown.example"_s);
    ASSERT_TRUE(waitForText(found, u"No server is known for unknown.example"_s)) << found->text().toStdString();
    // The Outlook proposal from the first address must be gone in full: no server in the result,
    // an empty host field and a box that can no longer be ticked.
    EXPECT_FALSE(dialog.sender().server.has_value());
    EXPECT_TRUE(dialog.findChild<QLineEdit *>(u"SenderServerHost"_s)->text().isEmpty());
    EXPECT_FALSE(dialog.findChild<QCheckBox *>(u"SenderUseServer"_s)->isEnabled());

    // Not an address yet: nothing is looked up.
    const int calls = table.calls;
    address->setText(u"bob@"_s);
    QEventLoop wait;
    // A lookup may start some time after the typing, so the test lets events run for 800 ms before
    // it compares the count. One that started later would go unnoticed.
    QTimer::singleShot(800, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_EQ(table.calls, calls);
}
