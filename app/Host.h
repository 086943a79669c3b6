#pragma once

#include "AddIns.h"
#include "CommandBarLayout.h"
#include "HostApplication.h"
#include "HostControls.h"
#include "HostObjects.h"
#include "HostSettings.h"
#include "InboxReader.h"
#include "InstanceChannel.h"
#include "ItemWindow.h"
#include "Prompts.h"
#include "SignInSession.h"
#include "SmtpPassword.h"
#include "host/local/DeliveryService.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"
#include "host/local/Throttle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <thread>

namespace app {

class ContactsWindow;
class InDoubtDialog;
class MailWindow;
class SuppressionWindow;

// The mail host: the local store and transport, the message windows with their command bars,
// and the add-ins it connects at start-up. Everything it tells the user goes through prompts.
class Host final : public QObject
{
    Q_OBJECT

public:
    // configRoot: the user's configuration folder; host settings, add-in entries and the
    // toolbar layout live in its "Corvane" folder.
    Host(QString configRoot, Prompts &prompts);
    ~Host() override;

    // Opens the store and listens for later starts at once (they are held until the program
    // opens the channel), asks for the sender at the first start, sets messages left in flight
    // aside (and lists them for the user), sets up the transport and connects the add-ins.
    // False when the store cannot be opened (the user was told why): the program cannot run.
    bool start();
    // OnBeginShutdown and OnDisconnection for every connected add-in; done once.
    void shutdown();
    // Ends the program: closes every message window (each asks to save its changes), then
    // shuts the add-ins down (a mailing going on stops after the copy in hand, as its Stop does,
    // and stays for Continue; their windows close) and leaves the event loop, whatever other
    // window is open. False when the user kept a message window open: the program goes on.
    bool quit();

    MailWindow *openNewMessage();
    // A message file (.eml) in a message window, a contact card (.vcf) in a contact window;
    // null when it cannot be read (the user was told why).
    ItemWindow *openFile(const QString &path);
    // Asks for a file and opens it.
    void openFileAsked(QWidget *parent);
    // The address book window, opened or brought to the front.
    ContactsWindow *showContacts();
    // Starts delivering what waits in the Outbox; returns at once.
    void sendReceive();
    void showSettings(QWidget *parent);
    // Lists the messages in doubt, if any.
    void showInDoubt();
    // The suppression list's window.
    void showSuppressionList(QWidget *parent);
    // Reads the inbox for replies to mailings now (or once the read in hand ends); returns at once.
    void readReplies();
    InboxReader *inboxReader() { return m_inbox.get(); }
    // Where later starts of corvane for this store arrive.
    InstanceChannel &laterStarts() { return m_laterStarts; }

    Prompts &prompts() { return m_prompts; }
    HostObjectFactory &factory() { return *m_factory; }
    HostApplication &application() { return *m_application; }
    const HostSettings &settings() const { return m_settings; }
    // The user's settings file, for what windows keep (column widths).
    host::SettingsStore &settingsStore() { return m_settingsStore; }
    host::local::LocalStore &store() { return *m_store; }
    host::local::DeliveryService &delivery() { return *m_delivery; }
    AddInManager &addIns() { return m_addIns; }
    QString draftsFolder() const;
    int waitingCount() const;
    // What delivery is doing, for a new window's status bar: empty when it simply runs.
    const QString &deliveryStatusText() const { return m_deliveryStatus; }
    // The open message windows, in the order they opened.
    const QList<QPointer<ItemWindow>> &windows() const { return m_windows; }

    // Builds the bars of a new window: the host's own controls, then the saved layout.
    void buildCommandBars(host::CommandBars &bars, std::initializer_list<HostControlId> hostControls);
    void saveLayout(const host::CommandBars &bars);
    // The window is listed, made active and announced to the add-ins, then shown.
    void present(ItemWindow *window);
    void activated(ItemWindow *window);
    void closed(ItemWindow *window);

signals:
    // The number of messages waiting in the Outbox, after anything that may change it.
    void outboxChanged(int waiting);
    // What delivery is doing, for the status bars: empty when it simply runs.
    void deliveryStatus(const QString &text);
    // A message's delivery outcome, in the window thread.
    void delivered(const host::DeliveryOutcome &outcome);
    // A contact was written into a contact folder.
    void contactsChanged();
    // A read of the inbox ended: rows of runs and the suppression list may have changed.
    void repliesRead(const QString &text);
    // The start-up check of the folder index against the files ended (it may have changed any list).
    void indexRepaired();

private:
    void askSender();
    void applyTransport();
    // The inbox reader takes the settings' inbox, its password or sign-in, and its interval.
    void configureInbox();
    // The identity and the account's limits as the factory and the add-ins see them.
    void shareAccount();
    void refreshOutbox();
    void publishOutboxCount();
    void outcome(const host::DeliveryOutcome &outcome);
    void accountRefused(const QString &reply);
    void serverUntrusted(const QString &reason, const QString &fingerprint);
    void setDeliveryStatus(const QString &text);
    void report(const QString &title, const QStringList &problems);

    QString m_configRoot;
    Prompts &m_prompts;
    host::local::IniSettingsStore m_settingsStore;
    HostSettings m_settings;
    SmtpPassword m_password;
    SignInSession m_signIn;
    std::unique_ptr<host::local::LocalStore> m_store;
    host::local::SystemClock m_clock;
    std::unique_ptr<host::local::Throttle> m_throttle;
    std::unique_ptr<host::local::DeliveryService> m_delivery;
    std::shared_ptr<HostApplication> m_application;
    std::unique_ptr<HostObjectFactory> m_factory;
    CommandBarLayout m_layout;
    AddInManager m_addIns;
    bool m_connected = false;
    QList<QPointer<ItemWindow>> m_windows;
    QPointer<InDoubtDialog> m_inDoubt;
    QPointer<ContactsWindow> m_contacts;
    QPointer<SuppressionWindow> m_suppression;
    std::unique_ptr<InboxReader> m_inbox;
    InstanceChannel m_laterStarts;
    std::thread m_indexRepair;   // the start-up check of the folder index, off the window thread
    QTimer m_inboxTimer;         // looks every half minute whether the inbox's interval has passed
    bool m_refreshPending = false;
    QString m_deliveryStatus;
    bool m_untrustedShown = false;   // the user is being told that the server could not be verified
    bool m_loginRefused = false;     // the user is being told; later refusals of the same login are not repeated
    int m_lastWaiting = -1;
};

}   // namespace app
