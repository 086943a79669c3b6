#include "Host.h"

#include "ContactWindow.h"
#include "InDoubtDialog.h"
#include "MailWindow.h"
#include "SettingsDialog.h"
#include "host/Error.h"
#include "host/Redemption.h"
#include "host/local/LocalContactItem.h"
#include "host/local/LocalMailItem.h"
#include "host/local/VCard.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString programTitle = u"Corvane"_s;

// The account a stored SMTP password belongs to.
QString smtpAccount(const HostSettings &settings)
{
    const auto choice = TransportChoice::fromSetting(settings.transport, settings.storeRoot);
    return u"%1@%2:%3"_s.arg(settings.smtpUser, choice.smtpHost).arg(choice.smtpPort);
}

// The first card of a vCard file that can be read.
mm::Result<std::shared_ptr<host::local::LocalContactItem>> readContact(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return mm::ResultError{
            u"The contact file %1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    }
    const auto cards = host::local::readVCards(file.readAll());
    for (size_t i = 0; i < cards.size(); ++i) {
        if (cards[i]) {
            const QString entryId = u"file:%1#%2"_s.arg(QFileInfo(path).fileName()).arg(i + 1);
            return std::make_shared<host::local::LocalContactItem>(cards[i].value(), entryId);
        }
    }
    const QString why = cards.empty() ? u"it holds no contact card"_s : cards.front().error();
    return mm::ResultError{u"The contact file %1 cannot be shown: %2"_s.arg(QDir::toNativeSeparators(path), why)};
}

} // namespace

Host::Host(QString configRoot, Prompts &prompts)
    : m_configRoot(std::move(configRoot)),
      m_prompts(prompts),
      m_settingsStore(m_configRoot),
      m_password(prompts),
      m_layout(CommandBarLayout::pathIn(m_configRoot))
{
    // The add-in sends through the host's objects without telling it, so the count is polled.
    m_outboxTimer.setInterval(2000);
    connect(&m_outboxTimer, &QTimer::timeout, this, &Host::refreshOutbox);
}

Host::~Host()
{
    shutdown();
    const QList<QPointer<ItemWindow>> windows = m_windows;
    for (const QPointer<ItemWindow> &window : windows)
        delete window.data();
    delete m_inDoubt.data();
}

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
    m_application = std::make_shared<HostApplication>(*m_store);
    m_factory = std::make_unique<HostObjectFactory>(*m_store, m_transport, m_application);
    m_factory->setIdentity({m_settings.identityName, m_settings.identityAddress});
    applyTransport();
    if (const auto loaded = m_layout.load(); !loaded)
        qWarning().noquote() << loaded.error();
    m_store->outbox().recoverInFlight();

    const QStringList problems =
        m_addIns.connectAll(AddInRegistry(m_configRoot).entries(), m_application, [this](const QString &progId) {
            return std::make_shared<HostAddInInstance>(progId, *m_factory, m_settingsStore);
        });
    m_connected = true;
    report(u"Add-ins"_s, problems);

    showInDoubt();
    refreshOutbox();
    m_outboxTimer.start();
    return true;
}

void Host::shutdown()
{
    if (!m_connected)
        return;
    m_connected = false;
    for (const QString &problem : m_addIns.disconnectAll())
        qWarning().noquote() << problem;
}

void Host::applyTransport()
{
    host::local::TransportSettings settings;
    settings.url = m_settings.transport;
    settings.userName = m_settings.smtpUser;
    settings.password = [this, account = smtpAccount(m_settings)] { return m_password.password(account); };
    try {
        m_transport.set(host::local::makeTransport(settings));
    } catch (const mm::Error &error) {
        m_transport.set(nullptr, error.description());
        report(u"Transport"_s, {error.description()
                                + u" Messages wait in the Outbox until the transport is set up in Tools > Settings."_s});
    }
}

void Host::report(const QString &title, const QStringList &problems)
{
    if (problems.isEmpty())
        return;
    for (const QString &problem : problems)
        qWarning().noquote() << problem;
    m_prompts.warning(nullptr, title, problems.join(u"\n\n"_s));
}

MailWindow *Host::openNewMessage()
{
    auto *window = new MailWindow(*this, std::make_shared<host::local::LocalMailItem>(), {});
    present(window);
    return window;
}

ItemWindow *Host::openFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    ItemWindow *window = nullptr;
    if (QFileInfo(path).suffix().compare(u"vcf"_s, Qt::CaseInsensitive) == 0) {
        auto contact = readContact(absolute);
        if (!contact) {
            m_prompts.warning(nullptr, programTitle, contact.error());
            return nullptr;
        }
        window = new ContactWindow(*this, std::move(contact).value());
    } else {
        auto message = host::local::MimeMessage::readFile(absolute);
        if (!message) {
            m_prompts.warning(nullptr, programTitle, message.error());
            return nullptr;
        }
        window = new MailWindow(*this, std::make_shared<host::local::LocalMailItem>(std::move(message).value()), absolute);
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

void Host::sendReceive(QWidget *parent)
{
    try {
        host::createObject<host::MAPIUtils>(*m_factory, host::progIdMAPIUtils)->DeliverNow();
    } catch (const mm::Error &error) {
        m_prompts.warning(parent, u"Send/Receive"_s,
                          u"Not every message could be delivered.\n\n%1"_s.arg(error.description()));
    }
    refreshOutbox();
}

void Host::showSettings(QWidget *parent)
{
    SettingsDialog dialog(m_settings, m_prompts, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const HostSettings changed = dialog.settings();
    if (const auto written = changed.write(m_settingsStore); !written) {
        m_prompts.warning(parent, u"Settings"_s, written.error());
        return;
    }
    if (changed.storeRoot != m_settings.storeRoot || changed.syncToDisk != m_settings.syncToDisk) {
        m_prompts.warning(parent, u"Settings"_s,
                          u"The mail store settings take effect when the program starts next."_s);
    }
    const QString storeRoot = m_settings.storeRoot;   // the open store stays until then
    const bool syncToDisk = m_settings.syncToDisk;
    m_settings = changed;
    m_settings.storeRoot = storeRoot;
    m_settings.syncToDisk = syncToDisk;
    m_factory->setIdentity({m_settings.identityName, m_settings.identityAddress});
    applyTransport();
    if (!dialog.password().isEmpty()) {
        if (const auto stored = m_password.store(smtpAccount(m_settings), dialog.password()); !stored)
            m_prompts.warning(parent, u"Settings"_s, stored.error());
    }
}

void Host::showInDoubt()
{
    if (m_store->outbox().inDoubt().isEmpty())
        return;
    if (!m_inDoubt) {
        m_inDoubt = new InDoubtDialog(m_store->outbox(), m_prompts, [this](QWidget *parent) { sendReceive(parent); });
        m_inDoubt->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_inDoubt->show();
    m_inDoubt->raise();
}

QString Host::draftsFolder() const
{
    return m_store->mailFolder(u"Drafts"_s)->path();
}

int Host::waitingCount() const
{
    return m_store ? m_store->outbox().waitingCount() : 0;
}

void Host::refreshOutbox()
{
    const int waiting = waitingCount();
    if (waiting == m_lastWaiting)
        return;
    m_lastWaiting = waiting;
    emit outboxChanged(waiting);
}

void Host::buildCommandBars(host::CommandBars &bars, std::initializer_list<HostControlId> hostControls)
{
    host::CommandBar &standard = bars.add(standardBarName);
    for (const HostControlId id : hostControls)
        standard.append(makeHostControl(id));
    m_layout.restore(bars);
}

void Host::saveLayout(const host::CommandBars &bars)
{
    if (const auto saved = m_layout.save(bars); !saved)
        qWarning().noquote() << saved.error();
}

void Host::present(ItemWindow *window)
{
    m_windows += window;
    m_application->opened(window->inspector());
    window->show();
}

void Host::activated(ItemWindow *window)
{
    m_application->activated(window->inspector());
}

void Host::closed(ItemWindow *window)
{
    m_windows.removeAll(window);
    m_application->closed(*window->inspector());
}

} // namespace app
