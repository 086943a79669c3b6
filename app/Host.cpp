/*
 * Ties the program's parts to one open mail store. start() opens it, clears up after the last run,
 * then wires delivery, add-ins and the inbox reader; shutdown(), quit() and the destructor take
 * them down again. The settings live on the window thread and reach the workers as copies through
 * applyTransport() and configureInbox(), so a change takes effect when those are called again.
 * Delivery answers with signals, which become status texts, questions or a pause, and a pause ends
 * when the transport is applied anew. Windows enter through present() and leave through closed(),
 * which keep the window list and the add-ins' application object in step.
 */
#include "Host.h"

#include "ContactWindow.h"
#include "ContactsWindow.h"
#include "InDoubtDialog.h"
#include "Launch.h"
#include "MailWindow.h"
#include "SettingsDialog.h"
#include "SuppressionWindow.h"
#include "host/Error.h"
#include "host/Redemption.h"
#include "host/local/ContactFiles.h"
#include "host/local/LocalContactItem.h"
#include "host/local/LocalMailItem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString programTitle = u"Corvane"_s;

// The first card of a vCard file that can be read, and its place in the file.
mm::Result<std::pair<std::shared_ptr<host::local::LocalContactItem>, int>> readContact(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return mm::ResultError{
            u"The contact file %1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    }
    const QList<host::local::CardAt> cards = host::local::cardsOf(file.readAll());
    // Unreadable cards are passed over, so one broken card does not hide a good one after it. If
    // the first card of friends.vcf is broken and the second is good, the identifier is
    // "file:friends.vcf#2" and the position 2.
    for (const host::local::CardAt &card : cards) {
        if (card.card) {
            const QString entryId = u"file:%1#%2"_s.arg(QFileInfo(path).fileName()).arg(card.position);
            return std::pair{std::make_shared<host::local::LocalContactItem>(*card.card, entryId), card.position};
        }
    }
    // Reached only when no card was readable, so the first one, if there is any, holds an error to
    // quote.
    const QString why = cards.empty() ? u"it holds no contact card"_s : cards.front().card.error();
    return mm::ResultError{u"The contact file %1 cannot be shown: %2"_s.arg(QDir::toNativeSeparators(path), why)};
}

}   // namespace

// The later members read m_configRoot, not the parameter, which has been moved from by then. The
// class must therefore keep m_configRoot declared before them. Nothing is opened until start().
Host::Host(QString configRoot, Prompts &prompts)
    : m_configRoot(std::move(configRoot)),
      m_prompts(prompts),
      m_settingsStore(m_configRoot),
      m_password(prompts),
      m_layout(CommandBarLayout::pathIn(m_configRoot))
{
}

Host::~Host()
{
    // Does nothing when quit() has already disconnected the add-ins. Otherwise they are told while
    // the store, the delivery and the windows still exist.
    shutdown();
    m_inboxTimer.stop();
    m_inbox.reset();   // waits for a read in hand, before the store goes
    // Not joinable when start() failed before the thread was made. Destroying a thread that is
    // still joinable would end the process, and this one uses the store.
    if (m_indexRepair.joinable())
        m_indexRepair.join();
    if (m_delivery)   // the threads end before the store they deliver from
        m_delivery->stop();
    // Works on a copy, because a window that goes may take itself out of m_windows. Windows
    // already gone are null here, and deleting null does nothing.
    const QList<QPointer<ItemWindow>> windows = m_windows;
    for (const QPointer<ItemWindow> &window : windows)
        delete window.data();
    delete m_inDoubt.data();
    delete m_contacts.data();
}

// The first start: who sends, and the server proposed for the address as the user accepted or
// changed it. Cancelled, the login name at localhost stands and the question comes again at the
// next start (Tools > Settings sets it as well).
void Host::askSender()
{
    // Name and address come together, but the server is optional: without one, the server settings
    // stay as they were.
    const auto sender = m_prompts.sender(nullptr, m_settings.identityName);
    if (!sender)
        return;
    m_settings.identityName = sender->name;
    m_settings.identityAddress = sender->address;
    m_settings.identityChosen = true;
    if (sender->server)
        applyProposal(m_settings, sender->address, *sender->server);
    // A failed write is just reported; the answer still holds for this run.
    if (const auto written = m_settings.write(m_settingsStore); !written)
        m_prompts.warning(nullptr, programTitle, written.error());
}

// Returns false only when the store cannot be opened. Later failures, such as an add-in that does
// not load or a transport that is not set up, are reported and the program runs on. The steps
// build on each other, so moving one means checking what it uses.
bool Host::start()
{
    m_settings = HostSettings::read(m_settingsStore);
    auto store = host::local::LocalStore::open(
        m_settings.storeRoot, m_settings.syncToDisk ? host::local::maildir::Sync::Yes : host::local::maildir::Sync::No);
    if (!store) {
        m_prompts.warning(nullptr, programTitle, store.error());
        return false;
    }
    m_store = std::move(store).value();
    // Before anything asks the user: a link clicked meanwhile reaches this program, not the lock.
    if (const auto listening = m_laterStarts.listen(m_store->root()); !listening)
        qWarning().noquote() << listening.error();
    if (!m_settings.identityChosen)
        askSender();
    QStringList recovery;
    // Done before the delivery service exists, so a message found in flight here was not put there
    // by this run's own delivery.
    m_store->outbox().recoverInFlight(m_clock.now(), &recovery);
    // Zero or less keeps all runs. With 30, runs from before this moment 30 days ago are deleted.
    if (m_settings.keepRunsDays > 0)
        recovery += m_store->runs().deleteRunsBefore(m_clock.now().addDays(-m_settings.keepRunsDays));
    // Recovery and clean-up share one message, so the user is interrupted at most once for both.
    report(u"Start-up"_s, recovery);
    // Files added or removed behind the program's back (or while it was stopped) reach the lists.
    m_indexRepair = std::thread([this, store = m_store.get()] {
        // An exception that left the thread function would end the program, so a failed repair is
        // logged instead.
        try {
            store->index().repair();
        } catch (const mm::Error &error) {
            qWarning().noquote() << error.description();
        }
        // Queued, so that indexRepaired is emitted on the window thread. It is sent after a failed
        // repair too.
        QMetaObject::invokeMethod(this, &Host::indexRepaired, Qt::QueuedConnection);
    });
    m_application = std::make_shared<HostApplication>(*m_store);
    m_throttle = std::make_unique<host::local::Throttle>(QDir(m_store->outbox().path()).filePath(u".throttle"_s),
                                                         m_settings.throttle);
    m_delivery = std::make_unique<host::local::DeliveryService>(m_store->outbox(), *m_throttle, m_clock);
    // The host is the receiver in these connections, so signals raised on delivery threads are
    // handled on the window thread, where prompts and status texts belong.
    connect(m_delivery.get(), &host::local::DeliveryService::outcome, this, &Host::outcome);
    connect(m_delivery.get(), &host::local::DeliveryService::throttled, this, [this](const QDateTime &until) {
        m_application->Throttled.raise(until);
        setDeliveryStatus(
            u"Sending paused by the account's limits until %1"_s.arg(until.toLocalTime().toString(u"HH:mm:ss"_s)));
    });
    connect(m_delivery.get(), &host::local::DeliveryService::accountRefused, this, &Host::accountRefused);
    connect(m_delivery.get(), &host::local::DeliveryService::untrusted, this, &Host::serverUntrusted);
    connect(m_delivery.get(), &host::local::DeliveryService::failed, this, [this](const QString &problem) {
        qWarning().noquote() << problem;
        setDeliveryStatus(problem);
    });
    connect(m_delivery.get(), &host::local::DeliveryService::storeFailed, this, [this](const QString &problem) {
        qWarning().noquote() << problem;
        setDeliveryStatus(u"Sending paused: %1 Nothing more is sent until the store can be written again; "
                          "Send/Receive tries at once."_s.arg(problem));
    });
    connect(m_delivery.get(), &host::local::DeliveryService::storeWritable, this, [this] {
        setDeliveryStatus({});
        refreshOutbox();
    });
    connect(m_delivery.get(), &host::local::DeliveryService::woken, this, &Host::refreshOutbox);
    m_factory = std::make_unique<HostObjectFactory>(*m_store, *m_delivery, m_application);
    // Before the add-ins connect, so that they find the sending account already filled in.
    shareAccount();
    // Has to precede the first window, whose bars buildCommandBars() completes from this layout. A
    // failed load is logged and leaves the layout empty.
    if (const auto loaded = m_layout.load(); !loaded)
        qWarning().noquote() << loaded.error();

    const QStringList problems = m_addIns.connectAll(
        AddInRegistry(m_configRoot).entries(), m_application, [this](const QString &progId) {
            return std::make_shared<HostAddInInstance>(progId, *m_factory, m_settingsStore);
        });
    // Set even when single add-ins failed, because the others are connected and shutdown() must
    // disconnect them.
    m_connected = true;
    report(u"Add-ins"_s, problems);

    // Messages whose sending is in doubt are put before the user ahead of configuring the delivery
    // for this run.
    showInDoubt();
    applyTransport();
    refreshOutbox();

    m_inbox = std::make_unique<InboxReader>(m_store->runs(), m_clock);
    // A failed read goes to the log as well, but listeners get the text in both cases.
    connect(m_inbox.get(), &InboxReader::finished, this, [this](const QString &text, bool failed) {
        if (failed)
            qWarning().noquote() << text;
        emit repliesRead(text);
    });
    configureInbox();
    m_inbox->readNow();
    // The reader is ticked every 30 seconds. The minutes between reads are a separate setting,
    // given to it by configureInbox().
    m_inboxTimer.setInterval(30000);
    connect(&m_inboxTimer, &QTimer::timeout, m_inbox.get(), &InboxReader::tick);
    m_inboxTimer.start();
    return true;
}

void Host::configureInbox()
{
    m_store->runs().setSoftBounceLimit(m_settings.softBouncesToSuppress);
    // The request is a copy of its own, so the reader works without touching m_settings. Tokens or
    // a password are added for an IMAP inbox; other kinds ask the user for nothing.
    InboxRequest request{inboxSettings(m_settings), nullptr};
    if (request.inbox.kind == host::local::InboxSettings::Kind::Imap) {
        if (inboxSignsIn(m_settings))
            request.tokens = m_signIn.tokens(m_settings, m_clock, u"in Tools > Settings"_s);
        else   // asked here, in the window thread, as the SMTP password is
            request.inbox.imap.password = m_password.password(imapAccount(m_settings));
    }
    m_inbox->configure(std::move(request), m_settings.inboxIntervalMinutes);
}

void Host::readReplies()
{
    // The reader is made at the end of start(), so a call before that is ignored.
    if (m_inbox)
        m_inbox->readNow();
}

void Host::showSuppressionList(QWidget *parent)
{
    // One window serves repeated calls. It deletes itself on closing, which leaves the guarded
    // pointer null, and the next call makes and connects a new one.
    if (!m_suppression) {
        m_suppression = new SuppressionWindow(m_store->runs(), m_prompts, parent);
        m_suppression->setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &Host::repliesRead, m_suppression.data(), &SuppressionWindow::refresh);
    }
    m_suppression->show();
    m_suppression->raise();
    m_suppression->activateWindow();
}

void Host::shutdown()
{
    if (!m_connected)
        return;
    // Cleared before the add-ins are called, so a second call, even one made while they
    // disconnect, returns at once.
    m_connected = false;
    for (const QString &problem : m_addIns.disconnectAll())
        qWarning().noquote() << problem;
}

bool Host::quit()
{
    // A copy, since windows that close drop out of m_windows during the loop. The first window
    // that refuses stops the quit: those closed before it stay closed, and the add-ins stay
    // connected.
    const QList<QPointer<ItemWindow>> windows = m_windows;
    for (const QPointer<ItemWindow> &window : windows) {
        if (window && !window->close())
            return false;
    }
    shutdown();
    delete m_inDoubt.data();
    delete m_contacts.data();
    // Not quit(): that asks every window to close, and a progress window refuses while its run goes.
    QCoreApplication::exit(0);
    return true;
}

// Gives the delivery service either a way to make transports or a problem text that keeps messages
// waiting. A user name with a provider needs tokens, a user name without one needs a password, and
// with no user name neither is asked for. Also the way to resume after a pause.
void Host::applyTransport()
{
    host::local::TransportSettings settings = transportSettings(m_settings);
    settings.serverSizes = m_store->serverSizes();
    const auto provider = signInProvider(m_settings);
    QString notSignedIn;
    if (!settings.userName.isEmpty() && provider) {
        settings.accessTokens = m_signIn.tokens(m_settings, m_clock, u"in Tools > Settings"_s);
        if (!settings.accessTokens) {
            notSignedIn = u"Sending paused: not signed in with %1 (Tools > Settings, Sign in with %1)"_s.arg(
                provider->name());
        }
    } else if (!settings.userName.isEmpty()) {
        // Asked here, in the window thread: delivery threads never ask the user anything.
        QString password = m_password.password(smtpAccount(m_settings));
        // The password is captured by value, so a delivery thread that calls this gets the text at
        // once instead of a question to the user.
        settings.password = [password = std::move(password)] { return password; };
    }
    // A new configuration may be refused or distrusted in its turn, so both questions may be asked
    // again.
    m_loginRefused = false;
    m_untrustedShown = false;
    host::local::DeliverySettings delivery;
    delivery.connections = m_settings.connections;
    try {
        // The transport is built and thrown away. A bad setting thus raises its error here, where
        // it can be shown, rather than in a delivery thread.
        host::local::makeTransport(settings);   // a setting that names no transport is said now
        // Each call builds a transport from a copy of the settings, so the connections share none
        // and later edits of m_settings do not reach them.
        if (notSignedIn.isEmpty())
            delivery.makeTransport = [settings] { return host::local::makeTransport(settings); };
        else
            delivery.problem = notSignedIn;   // messages wait in the Outbox
    } catch (const mm::Error &error) {
        // configure() is still called below, now without a factory, so the former transport does
        // not stay in use.
        delivery.problem = error.description();
        report(u"Transport"_s,
               {error.description()
                + u" Messages wait in the Outbox until the transport is set up in Tools > Settings."_s});
    }
    m_throttle->setLimits(m_settings.throttle);
    m_delivery->configure(std::move(delivery));
    setDeliveryStatus(notSignedIn);
}

// Runs before the add-ins connect and after each accepted change of settings, so new messages and
// the add-ins' view of the account carry the same name and address.
void Host::shareAccount()
{
    m_factory->setIdentity({m_settings.identityName, m_settings.identityAddress});
    m_application->setSendingAccount({m_settings.identityName, m_settings.identityAddress,
                                      m_settings.throttle.recipientsPerMessage, m_settings.messageSizeLimit},
                                     m_settings.transport);
}

void Host::setDeliveryStatus(const QString &text)
{
    m_deliveryStatus = text;
    emit deliveryStatus(text);
}

void Host::outcome(const host::DeliveryOutcome &outcome)
{
    // The dialog is brought up to date before add-ins and windows hear of the outcome. The count
    // follows last and is queued, so a slow listener does not make it stale.
    if (outcome.kind == host::DeliveryOutcome::Kind::InDoubt)
        showInDoubt();
    m_application->Delivered.raise(outcome);
    emit delivered(outcome);
    refreshOutbox();
}

void Host::accountRefused(const QString &reply)
{
    if (m_loginRefused)   // several connections may say so at once: asked once
        return;
    // Set before any prompt, because further refusals can arrive while one is open. With four
    // connections refused, one question is asked and three calls return above.
    m_loginRefused = true;
    if (const auto provider = signInProvider(m_settings)) {
        // No password to ask for: only a new sign-in helps; messages wait in the Outbox.
        setDeliveryStatus(u"Sending paused: sign in with %1 again (Tools > Settings)"_s.arg(provider->name()));
        m_prompts.warning(nullptr, u"Send/Receive"_s,
                          u"The SMTP server refused the sign-in: %1\nSending is paused; messages wait in the Outbox. "
                          "Sign in again in Tools > Settings."_s.arg(reply));
        return;
    }
    const QString text =
        u"The SMTP server refused the login: %1\nSending is paused; messages wait in the Outbox."_s.arg(reply);
    setDeliveryStatus(u"Sending paused: the server refused the login"_s);
    // Forgotten before the password is requested again below, so the refused one is not offered as
    // the answer.
    m_password.forget(smtpAccount(m_settings));
    m_prompts.warning(nullptr, u"Send/Receive"_s, text);
    // Asked again here; when the user cancels, sending stays paused until Send/Receive or Tools >
    // Settings, instead of asking again at once.
    if (!m_settings.smtpUser.isEmpty() && m_password.password(smtpAccount(m_settings)).isEmpty()) {
        // m_loginRefused stays set on this path, so late refusals from other connections stay
        // silent until applyTransport() clears it.
        setDeliveryStatus(u"Sending paused: no password for the SMTP server (Send/Receive asks again)"_s);
        return;
    }
    // Clears m_loginRefused and configures the delivery afresh, so another refused password leads
    // back to the question.
    applyTransport();
}

void Host::serverUntrusted(const QString &reason, const QString &fingerprint)
{
    if (m_untrustedShown)   // several connections may say so at once: said once
        return;
    m_untrustedShown = true;
    setDeliveryStatus(u"Sending paused: the SMTP server could not be verified"_s);
    const QString text = u"%1\nSending is paused; messages wait in the Outbox."_s.arg(reason);
    // Without a fingerprint there is no certificate to pin, so the user is told and nothing is
    // offered.
    if (fingerprint.isEmpty()) {
        m_prompts.warning(nullptr, u"Send/Receive"_s,
                          text + u"\nSend/Receive tries again once the server or the settings are fixed."_s);
        return;
    }
    // The certificate is trusted as it is only with the user's consent; a pinned one that
    // changed is asked about again, never replaced silently.
    if (!m_prompts.confirm(nullptr, u"Send/Receive"_s,
                           text
                               + u"\n\nIf your organisation uses its own certificates, name them in the settings "
                                 "(TrustedCertificates). Or trust this server's certificate from now on, after "
                                 "checking its fingerprint with the server's administrator."_s,
                           u"Trust This Certificate"_s))
        return;
    // The pin is set before it is written, so it holds for this run even if the write fails.
    // applyTransport() then passes it on and lifts the pause.
    m_settings.pinnedCertificate = fingerprint;
    if (const auto written = m_settings.write(m_settingsStore); !written)
        m_prompts.warning(nullptr, programTitle, written.error());
    applyTransport();
}

void Host::report(const QString &title, const QStringList &problems)
{
    if (problems.isEmpty())
        return;
    // Problems are logged one by one, then shown together in a single message.
    for (const QString &problem : problems)
        qWarning().noquote() << problem;
    m_prompts.warning(nullptr, title, problems.join(u"\n\n"_s));
}

MailWindow *Host::openNewMessage()
{
    // The empty path tells the window that the message has no file yet.
    auto *window = new MailWindow(*this, std::make_shared<host::local::LocalMailItem>(), {});
    present(window);
    return window;
}

ItemWindow *Host::openFile(const QString &path)
{
    // The window keeps this path, so it must not depend on the working directory staying the same.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    ItemWindow *window = nullptr;
    // Letter case does not matter: "CARD.VCF" counts as a contact. Whatever has another suffix, or
    // none, is read as a message.
    if (QFileInfo(path).suffix().compare(u"vcf"_s, Qt::CaseInsensitive) == 0) {
        auto contact = readContact(absolute);
        if (!contact) {
            m_prompts.warning(nullptr, programTitle, contact.error());
            return nullptr;
        }
        auto [item, position] = std::move(contact).value();
        // The position is that of the card actually shown, which need not be the first in the
        // file, so saving can find the same card again.
        window = new ContactWindow(*this, std::move(item), ContactPlace{absolute, position, {}});
    } else {
        auto message = host::local::MimeMessage::readFile(absolute);
        if (!message) {
            m_prompts.warning(nullptr, programTitle, message.error());
            return nullptr;
        }
        window = new MailWindow(*this, std::make_shared<host::local::LocalMailItem>(std::move(message).value()),
                                absolute);
    }
    present(window);
    return window;
}

void Host::openFileAsked(QWidget *parent)
{
    const QString path = m_prompts.openFile(parent, u"Open"_s, QDir(draftsFolder()).filePath(u"cur"_s),
                                            u"Messages and contacts (*.eml *.vcf);;All files (*)"_s);
    if (!path.isEmpty())
        openFile(path);
}

ContactsWindow *Host::showContacts()
{
    // A closed contacts window deletes itself and leaves this pointer null; while it is open, the
    // same one comes to the front.
    if (!m_contacts)
        m_contacts = new ContactsWindow(*this);
    bringToFront(m_contacts);
    return m_contacts;
}

void Host::sendReceive()
{
    // Comes before deliverNow(), so messages waiting out a delay are due when delivery looks. A
    // paused delivery is configured again in between, or it would have nothing to send with.
    m_store->outbox().retryNow();   // the user asks for it: no message waits for its back-off
    if (m_delivery->paused())
        applyTransport();   // asks for the password again and resumes
    m_delivery->deliverNow();
    readReplies();
}

void Host::showSettings(QWidget *parent)
{
    SettingsDialog dialog(m_settings, m_prompts, parent, m_signIn.signedInAs(m_settings), m_store->serverSizes());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const HostSettings changed = dialog.settings();
    // Written before it is taken over: when the write fails, the running program keeps its old
    // settings and nothing below happens.
    if (const auto written = changed.write(m_settingsStore); !written) {
        m_prompts.warning(parent, u"Settings"_s, written.error());
        return;
    }
    if (changed.storeRoot != m_settings.storeRoot || changed.syncToDisk != m_settings.syncToDisk) {
        m_prompts.warning(parent, u"Settings"_s,
                          u"The mail store settings take effect when the program starts next."_s);
    }
    // The file already holds the new store settings, while the values in memory go on describing
    // the store that is open.
    const QString storeRoot = m_settings.storeRoot;   // the open store stays until then
    const bool syncToDisk = m_settings.syncToDisk;
    const HostSettings previous = m_settings;
    m_settings = changed;
    m_settings.storeRoot = storeRoot;
    m_settings.syncToDisk = syncToDisk;
    if (dialog.signedOut()) {
        // The sign-in is removed for the account as it was before the change, since the new
        // settings may name a different one. It comes before keep(), so a sign-in made in the same
        // dialog is not removed again.
        if (const auto removed = m_signIn.forget(previous); !removed)
            m_prompts.warning(parent, u"Settings"_s,
                              u"The desktop keyring did not remove the sign-in: "_s + removed.error());
    }
    if (const auto &tokens = dialog.newSignIn()) {
        if (const auto kept = m_signIn.keep(m_settings, *tokens); !kept)
            m_prompts.warning(parent, u"Settings"_s, kept.error());
    }
    shareAccount();
    applyTransport();
    if (!dialog.password().isEmpty()) {
        if (const auto stored = m_password.store(smtpAccount(m_settings), dialog.password()); !stored)
            m_prompts.warning(parent, u"Settings"_s, stored.error());
    }
    // Stored ahead of configureInbox(), which asks m_password for the password of this account.
    if (!dialog.inboxPassword().isEmpty()) {
        if (const auto stored = m_password.store(imapAccount(m_settings), dialog.inboxPassword()); !stored)
            m_prompts.warning(parent, u"Settings"_s, stored.error());
    }
    configureInbox();
}

void Host::showInDoubt()
{
    if (m_store->outbox().inDoubt().isEmpty())
        return;
    if (!m_inDoubt) {
        // The dialog is made once and reused while open. fill() runs on each call, so a message
        // that has just become doubtful shows up in a dialog already on screen.
        m_inDoubt = new InDoubtDialog(m_store->outbox(), m_prompts, [this] { sendReceive(); });
        m_inDoubt->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_inDoubt->fill();
    m_inDoubt->show();
    m_inDoubt->raise();
}

QString Host::draftsFolder() const
{
    return m_store->mailFolder(u"Drafts"_s)->path();
}

int Host::waitingCount() const
{
    // Zero until start() has opened the store, so callers need not check for one.
    return m_store ? m_store->outbox().waitingCount() : 0;
}

void Host::refreshOutbox()
{
    // Outcomes come in bursts: the count is taken once per turn of the event loop.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before counting, so an outcome that arrives from here on queues another
            // count. Fifty outcomes in one turn of the event loop lead to a single count after
            // them.
            m_refreshPending = false;
            publishOutboxCount();
        },
        Qt::QueuedConnection);
}

void Host::publishOutboxCount()
{
    const int waiting = waitingCount();
    // Listeners hear of changes only: one message sent and another queued in the same turn leave
    // the count equal, and nothing is emitted.
    if (waiting == m_lastWaiting)
        return;
    m_lastWaiting = waiting;
    emit outboxChanged(waiting);
}

void Host::buildCommandBars(host::CommandBars &bars, std::initializer_list<HostControlId> hostControls)
{
    // The bar must exist before restore(), which adds saved controls to bars it finds by name. The
    // host's own controls go in first, in the order given, and the saved ones follow them.
    host::CommandBar &standard = bars.add(standardBarName);
    for (const HostControlId id : hostControls)
        standard.append(makeHostControl(id));
    m_layout.restore(bars);
}

void Host::saveLayout(const host::CommandBars &bars)
{
    // A layout that cannot be saved is logged without disturbing the user; the open window keeps
    // its controls.
    if (const auto saved = m_layout.save(bars); !saved)
        qWarning().noquote() << saved.error();
}

void Host::present(ItemWindow *window)
{
    // The window is listed and its inspector made known before it is shown, because showing it can
    // lead to activated(), which refers to that inspector.
    m_windows += window;
    m_application->opened(window->inspector());
    window->show();
    window->activateWindow();   // also when a later start of corvane asked for it
}

void Host::activated(ItemWindow *window)
{
    m_application->activated(window->inspector());
}

void Host::closed(ItemWindow *window)
{
    // Taken off the list first, so code run by the application's closed() no longer meets this
    // window there. The window must still be alive, as its inspector is needed.
    m_windows.removeAll(window);
    m_application->closed(*window->inspector());
}

}   // namespace app
