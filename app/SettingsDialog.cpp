/*
 * Builds the settings window from a HostSettings value and turns its widgets back into one when
 * asked. The constructor and its helpers fill the widgets; settings() reads them over a copy of
 * the original, so values without a widget pass through unchanged. Nothing is saved here: accept()
 * only checks the fields and closes the window, and the passwords and sign-in state are handed out
 * by separate getters. The server lookup and the connection test run on threads of their own and
 * bring their answers back to the window thread, where the widgets may be touched.
 */
#include "SettingsDialog.h"

#include "AccountCommands.h"
#include "Keyring.h"
#include "ServerLookup.h"
#include "SignInBox.h"
#include "host/Error.h"
#include "host/signin/AccountSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>

#include <tuple>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// The usual ports of the two security choices. securityChanged() compares with them to tell a port
// left at its default from one the user typed.
constexpr int startTlsPort = 587;
constexpr int tlsPort = 465;
// In KB, the highest value of the size box: 2000000 * 1024 is 2048000000 bytes. The constructor
// cuts a larger stored limit down to this before narrowing it to int for the box.
constexpr int maxSizeKb = 2000000;

// A line edit with a Browse button beside it.
QWidget *withBrowse(QLineEdit *edit, QPushButton *button)
{
    // The row starts without a parent, and adding it to a form gives it one, so the caller has to
    // place it. The edit and the button move from the dialog into the row.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    // Without margins the edit lines up with the plain fields in the other rows of the form.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}

}   // namespace

// Keeps a copy of the settings as the base for settings(), and shares the server sizes so that a
// connection test can add to them. Prompts is held by reference and must outlive the dialog.
SettingsDialog::SettingsDialog(const HostSettings &settings, Prompts &prompts, QWidget *parent,
                               const QString &signedInAs, std::shared_ptr<host::local::ServerSizes> serverSizes)
    : QDialog(parent), m_prompts(prompts), m_serverSizes(std::move(serverSizes)), m_original(settings)
{
    setObjectName(u"SettingsDialog"_s);
    setWindowTitle(u"Settings"_s);
    // The transport is stored as one string. It is split here into the values for every page, and
    // settings() joins them again with toSetting().
    const TransportChoice transport = TransportChoice::fromSetting(settings.transport, settings.storeRoot);
    auto *layout = new QVBoxLayout(this);

    auto *identity = new QGroupBox(u"Sender"_s, this);
    auto *identityForm = new QFormLayout(identity);
    m_name = addLine(u"IdentityName"_s, settings.identityName);
    m_address = addLine(u"IdentityAddress"_s, settings.identityAddress);
    identityForm->addRow(u"&Name:"_s, m_name);
    auto *find = new QPushButton(u"&Find the server"_s, this);
    find->setObjectName(u"FindServer"_s);
    connect(find, &QPushButton::clicked, this, &SettingsDialog::findServer);
    identityForm->addRow(u"&Address:"_s, withBrowse(m_address, find));
    m_proposal = new QLabel(this);
    m_proposal->setObjectName(u"ServerProposal"_s);
    m_proposal->setWordWrap(true);
    // Hidden until findServer() has something to say, so that the empty label takes no room in the
    // form.
    m_proposal->hide();
    identityForm->addRow(m_proposal);
    layout->addWidget(identity);

    auto *store = new QGroupBox(u"Mail store"_s, this);
    auto *storeForm = new QFormLayout(store);
    m_storeRoot = addLine(u"StoreRoot"_s, settings.storeRoot);
    auto *browseStore = new QPushButton(u"Browse..."_s, this);
    connect(browseStore, &QPushButton::clicked, this, [this] { browse(m_storeRoot, u"Mail store folder"_s); });
    storeForm->addRow(u"&Folder:"_s, withBrowse(m_storeRoot, browseStore));
    m_syncToDisk = new QCheckBox(u"Write every message through to the disk (slower, survives power loss)"_s, this);
    m_syncToDisk->setObjectName(u"SyncToDisk"_s);
    m_syncToDisk->setChecked(settings.syncToDisk);
    storeForm->addRow(m_syncToDisk);
    m_keepRunsDays = new QSpinBox(this);
    m_keepRunsDays->setObjectName(u"KeepRunsDays"_s);
    m_keepRunsDays->setRange(0, 100000);
    // The special text replaces the number at the lowest value of the range, so 0 reads "until
    // deleted" and 1 reads "1 days".
    m_keepRunsDays->setSpecialValueText(u"until deleted"_s);
    m_keepRunsDays->setSuffix(u" days"_s);
    m_keepRunsDays->setValue(settings.keepRunsDays);
    m_keepRunsDays->setToolTip(u"Older mailing runs are deleted when the program starts; their sent copies stay."_s);
    storeForm->addRow(u"&Keep mailing runs:"_s, m_keepRunsDays);
    layout->addWidget(store);

    auto *sending = new QGroupBox(u"Sending"_s, this);
    auto *sendingForm = new QFormLayout(sending);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(u"TransportKind"_s);
    // The order of these entries must match both TransportChoice::Kind and the order in which the
    // pages are added below, because the index is cast to the enum and also selects the page.
    m_kind->addItems(
        {u"Pickup folder (messages are written as files)"_s, u"Local sendmail program"_s, u"SMTP server"_s});
    sendingForm->addRow(u"&Transport:"_s, m_kind);
    m_pages = new QStackedWidget(this);

    // The pages are made without a parent; the stacked widget takes ownership when each is added.
    auto *pickupPage = new QWidget;
    auto *pickupForm = new QFormLayout(pickupPage);
    m_pickupFolder = addLine(u"PickupFolder"_s, transport.pickupFolder);
    auto *browsePickup = new QPushButton(u"Browse..."_s, this);
    connect(browsePickup, &QPushButton::clicked, this, [this] { browse(m_pickupFolder, u"Pickup folder"_s); });
    pickupForm->addRow(u"F&older:"_s, withBrowse(m_pickupFolder, browsePickup));
    m_pages->addWidget(pickupPage);

    auto *sendmailPage = new QWidget;
    auto *sendmailLayout = new QVBoxLayout(sendmailPage);
    sendmailLayout->addWidget(new QLabel(u"Messages are handed to /usr/sbin/sendmail."_s, sendmailPage));
    m_pages->addWidget(sendmailPage);

    auto *smtpPage = new QWidget;
    auto *smtpForm = new QFormLayout(smtpPage);
    m_smtpHost = addLine(u"SmtpHost"_s, transport.smtpHost);
    m_smtpPort = new QSpinBox(this);
    m_smtpPort->setObjectName(u"SmtpPort"_s);
    m_smtpPort->setRange(1, 65535);
    m_smtpPort->setValue(transport.smtpPort);
    m_security = new QComboBox(this);
    m_security->setObjectName(u"SmtpSecurity"_s);
    m_security->addItems({u"STARTTLS"_s, u"SSL/TLS"_s});
    // Set before the signal is connected, so that opening the dialog never changes a stored port.
    // Connected first, a stored SSL/TLS with port 587 would be moved to 465 by securityChanged().
    m_security->setCurrentIndex(transport.security == TransportChoice::Security::Tls ? 1 : 0);
    connect(m_security, &QComboBox::currentIndexChanged, this, &SettingsDialog::securityChanged);
    m_smtpUser = addLine(u"SmtpUser"_s, settings.smtpUser);
    // The field starts empty, as the stored password is not loaded into it. An empty field
    // therefore means that nothing new was typed, and testConnection() then asks the keyring.
    m_password = addLine(u"SmtpPassword"_s, {});
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(u"kept in the desktop keyring"_s);
    smtpForm->addRow(u"&Server:"_s, m_smtpHost);
    smtpForm->addRow(u"&Port:"_s, m_smtpPort);
    smtpForm->addRow(u"S&ecurity:"_s, m_security);
    smtpForm->addRow(u"&User name:"_s, m_smtpUser);
    smtpForm->addRow(u"Pass&word:"_s, m_password);
    m_signIn = new SignInBox(settings, signedInAs, prompts, this);
    smtpForm->addRow(u"Or sign in:"_s, m_signIn);
    connect(m_signIn, &SignInBox::signedIn, this, [this](const QString &account) {
        // The account signed in with becomes the user name only where none was given; a name
        // already typed is kept.
        if (m_smtpUser->text().trimmed().isEmpty())
            m_smtpUser->setText(account);
    });
    m_test = new QPushButton(u"Test the &connection"_s, this);
    m_test->setObjectName(u"TestConnection"_s);
    connect(m_test, &QPushButton::clicked, this, &SettingsDialog::testConnection);
    m_report = new QLabel(this);
    m_report->setObjectName(u"ConnectionReport"_s);
    m_report->setWordWrap(true);
    // Lets the user select and copy the report, for example to pass on a server's error text.
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    smtpForm->addRow(m_test);
    smtpForm->addRow(m_report);
    m_pages->addWidget(smtpPage);

    sendingForm->addRow(m_pages);
    connect(m_kind, &QComboBox::currentIndexChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // The combo box signals only a change of index, so the page is also set directly. This keeps
    // both in step when the stored kind is already the current one.
    m_kind->setCurrentIndex(int(transport.kind));
    m_pages->setCurrentIndex(int(transport.kind));
    layout->addWidget(sending);

    // Delivery: connections at once and the account's own limits (0: none).
    auto *delivery = new QGroupBox(u"Delivery"_s, this);
    auto *deliveryForm = new QFormLayout(delivery);
    // With a text for zero the range starts at 0 and that text is shown there; without one it
    // starts at 1, so zero cannot be chosen. Connections uses the second form: a stored 0 would
    // show as 1, and a stored 20 as 16.
    const auto addNumber = [&](const QString &name, const QString &label, int value, int highest, const QString &zero) {
        auto *box = new QSpinBox(this);
        box->setObjectName(name);
        box->setRange(zero.isEmpty() ? 1 : 0, highest);
        box->setSpecialValueText(zero);
        box->setValue(value);
        deliveryForm->addRow(label, box);
        return box;
    };
    m_connections = addNumber(u"Connections"_s, u"&Connections at once:"_s, settings.connections, 16, {});
    const QString noLimit = u"no limit"_s;
    m_perMinute = addNumber(u"MessagesPerMinute"_s, u"Messages per &minute:"_s, settings.throttle.perMinute, 1000000,
                            noLimit);
    m_perHour = addNumber(u"MessagesPerHour"_s, u"Messages per &hour:"_s, settings.throttle.perHour, 1000000, noLimit);
    m_perDay = addNumber(u"MessagesPerDay"_s, u"Messages per &day:"_s, settings.throttle.perDay, 1000000, noLimit);
    m_recipients = addNumber(u"RecipientsPerMessage"_s, u"&Recipients per message:"_s,
                             settings.throttle.recipientsPerMessage, 100000, noLimit);
    m_pause = addNumber(u"PauseSeconds"_s, u"Pa&use between messages (s):"_s, settings.throttle.pauseSeconds, 86400,
                        u"none"_s);
    // Shown in KB: the account's own limit. The server's (SIZE) is known from its connections.
    m_sizeLimit = addNumber(u"MessageSizeLimit"_s, u"Largest &message (KB):"_s,
                            int(std::min<qint64>(settings.messageSizeLimit / 1024, maxSizeKb)), maxSizeKb, noLimit);
    layout->addWidget(delivery);
    layout->addWidget(advancedGroup(settings));
    layout->addWidget(inboxBlock(settings));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The height comes from the finished layout, so this has to follow the last group.
    resize(560, sizeHint().height());
}

SettingsDialog::~SettingsDialog() = default;

// Builds the time-out and certificate fields. It also fills m_timeouts, which settings() walks to
// write the boxes back, so it must run once, before settings() is first called.
QGroupBox *SettingsDialog::advancedGroup(const HostSettings &settings)
{
    auto *advanced = new QGroupBox(u"Advanced"_s, this);
    auto *form = new QFormLayout(advanced);
    // Seconds per phase of an SMTP transfer, two to a row; the keys are those of the settings file.
    auto *timeouts = new QGridLayout;
    using Timeouts = host::local::TransportTimeouts;
    // Each row ties a box to the member it edits. The pointer to member serves for loading here
    // and for saving in settings(), so a further time-out needs only a row in this table.
    const std::tuple<QString, QString, int Timeouts::*> phases[] = {
        {u"TimeoutConnect"_s, u"Connect and TLS:"_s, &Timeouts::connect},
        {u"TimeoutGreeting"_s, u"Greeting:"_s, &Timeouts::greeting},
        {u"TimeoutCommand"_s, u"Each command:"_s, &Timeouts::command},
        {u"TimeoutDataStart"_s, u"Start of data:"_s, &Timeouts::dataStart},
        {u"TimeoutDataBlock"_s, u"Data without progress:"_s, &Timeouts::dataBlock},
        {u"TimeoutFinalDot"_s, u"Reply to the message:"_s, &Timeouts::finalDot},
        {u"IdleSeconds"_s, u"Close unused after:"_s, &Timeouts::idle},
    };
    for (const auto &[name, label, member] : phases) {
        auto *box = new QSpinBox(this);
        box->setObjectName(name);
        // Starts at 1, so no phase can be given a time-out of zero; the top is one day in seconds.
        box->setRange(1, 86400);
        box->setSuffix(u" s"_s);
        box->setValue(settings.timeouts.*member);
        // The number of boxes so far gives the place in the grid, with a label and a box taking
        // two columns. Index 3 goes to row 1, label in column 2 and box in column 3; index 6
        // starts row 3. The box must be appended only after this is read.
        const int index = int(m_timeouts.size());
        timeouts->addWidget(new QLabel(label, this), index / 2, index % 2 * 2);
        timeouts->addWidget(box, index / 2, index % 2 * 2 + 1);
        m_timeouts.append({box, member});
    }
    form->addRow(u"SMTP time-outs:"_s, timeouts);
    m_trustedCertificates = addLine(u"TrustedCertificates"_s, settings.trustedCertificates);
    m_trustedCertificates->setPlaceholderText(u"a PEM file or a folder of them, besides the system's"_s);
    auto *browseTrusted = new QPushButton(u"Browse..."_s, this);
    connect(browseTrusted, &QPushButton::clicked, this, [this] {
        // The dialog picks a single file. A folder of certificates has to be typed in, which
        // accept() allows since it only asks whether the path exists.
        const QString file = m_prompts.openFile(this, u"Trusted certificates"_s, m_trustedCertificates->text(),
                                                u"Certificates (*.pem *.crt);;All files (*)"_s);
        if (!file.isEmpty())
            m_trustedCertificates->setText(file);
    });
    form->addRow(u"Trusted &certificates:"_s, withBrowse(m_trustedCertificates, browseTrusted));
    m_pinnedCertificate = addLine(u"PinnedCertificate"_s, settings.pinnedCertificate);
    m_pinnedCertificate->setPlaceholderText(u"the SHA-256 fingerprint of a server certificate you trust"_s);
    form->addRow(u"Trusted &server certificate:"_s, m_pinnedCertificate);
    return advanced;
}

// Makes a named line edit owned by the dialog. It is not in any layout yet: the caller adds it to
// a form, directly or through withBrowse().
QLineEdit *SettingsDialog::addLine(const QString &name, const QString &text)
{
    auto *edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    return edit;
}

// Builds the group for reading replies, with one page for each kind of inbox. The kind has no
// setting of its own: it is derived from which of the IMAP server and the Maildir folder is filled
// in, and inboxSettingsTo() keeps to the same rule.
QWidget *SettingsDialog::inboxBlock(const HostSettings &settings)
{
    auto *box = new QGroupBox(u"Replies: bounces, unsubscribe requests, complaints"_s, this);
    auto *form = new QFormLayout(box);
    m_inboxKind = new QComboBox(this);
    m_inboxKind->setObjectName(u"InboxKind"_s);
    m_inboxKind->addItems({u"Not read"_s, u"IMAP account"_s, u"Maildir folder (mbsync, offlineimap)"_s});
    form->addRow(u"&Inbox:"_s, m_inboxKind);
    auto *pages = new QStackedWidget(this);
    // A blank page for "Not read", so that the page numbers equal the indexes of the combo box.
    pages->addWidget(new QWidget(this));

    auto *imapPage = new QWidget(this);
    auto *imapForm = new QFormLayout(imapPage);
    imapForm->setContentsMargins(0, 0, 0, 0);
    m_imapHost = addLine(u"InboxImapHost"_s, settings.inboxImapHost);
    m_imapPort = new QSpinBox(this);
    m_imapPort->setObjectName(u"InboxImapPort"_s);
    m_imapPort->setRange(1, 65535);
    m_imapPort->setValue(settings.inboxImapPort);
    m_imapSecurity = new QComboBox(this);
    m_imapSecurity->setObjectName(u"InboxImapSecurity"_s);
    m_imapSecurity->addItems({u"TLS (port 993)"_s, u"STARTTLS (port 143)"_s});
    // As with SMTP, chosen before the signal is connected, so that a stored STARTTLS with port 993
    // is shown as it is and not moved to 143.
    m_imapSecurity->setCurrentIndex(settings.inboxImapStartTls ? 1 : 0);
    connect(m_imapSecurity, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Choosing STARTTLS turns 993 into 143 and choosing TLS turns 143 into 993; another port,
        // such as 1993, stays.
        if (m_imapPort->value() == (index == 1 ? 993 : 143))   // a usual port follows the choice
            m_imapPort->setValue(index == 1 ? 143 : 993);
    });
    m_imapUser = addLine(u"InboxImapUser"_s, settings.inboxImapUser);
    m_imapPassword = addLine(u"InboxImapPassword"_s, {});
    m_imapPassword->setEchoMode(QLineEdit::Password);
    m_imapPassword->setPlaceholderText(u"kept in the desktop keyring; the SMTP sign-in when the user is the same"_s);
    m_imapFolder = addLine(u"InboxImapFolder"_s, settings.inboxImapFolder);
    imapForm->addRow(u"Ser&ver:"_s, m_imapHost);
    imapForm->addRow(u"Port:"_s, m_imapPort);
    imapForm->addRow(u"Securit&y:"_s, m_imapSecurity);
    imapForm->addRow(u"User na&me:"_s, m_imapUser);
    imapForm->addRow(u"Password:"_s, m_imapPassword);
    imapForm->addRow(u"Folder:"_s, m_imapFolder);
    pages->addWidget(imapPage);

    auto *maildirPage = new QWidget(this);
    auto *maildirForm = new QFormLayout(maildirPage);
    maildirForm->setContentsMargins(0, 0, 0, 0);
    m_maildir = addLine(u"InboxMaildir"_s, settings.inboxMaildir);
    auto *browseMaildir = new QPushButton(u"Browse..."_s, this);
    connect(browseMaildir, &QPushButton::clicked, this, [this] { browse(m_maildir, u"Maildir folder"_s); });
    maildirForm->addRow(u"Fol&der:"_s, withBrowse(m_maildir, browseMaildir));
    pages->addWidget(maildirPage);
    form->addRow(pages);
    connect(m_inboxKind, &QComboBox::currentIndexChanged, pages, &QStackedWidget::setCurrentIndex);
    // The IMAP server wins when both are set; with neither, the inbox is not read.
    const int kind = !settings.inboxImapHost.isEmpty() ? 1 : !settings.inboxMaildir.isEmpty() ? 2 : 0;
    m_inboxKind->setCurrentIndex(kind);
    pages->setCurrentIndex(kind);

    m_moveTo = addLine(u"InboxMoveTo"_s, settings.inboxMoveTo);
    m_moveTo->setPlaceholderText(u"empty: recognised messages stay where they are"_s);
    form->addRow(u"Move recognised to:"_s, m_moveTo);
    m_inboxInterval = new QSpinBox(this);
    m_inboxInterval->setObjectName(u"InboxIntervalMinutes"_s);
    m_inboxInterval->setRange(0, 10080);
    // Shown for 0, the lowest value, which stands for no regular interval.
    m_inboxInterval->setSpecialValueText(u"at start and Send/Receive only"_s);
    m_inboxInterval->setValue(settings.inboxIntervalMinutes);
    form->addRow(u"Read every (minutes):"_s, m_inboxInterval);
    m_softBounces = new QSpinBox(this);
    m_softBounces->setObjectName(u"SoftBouncesToSuppress"_s);
    m_softBounces->setRange(1, 1000);
    m_softBounces->setValue(settings.softBouncesToSuppress);
    form->addRow(u"Suppress after soft bounces:"_s, m_softBounces);
    return box;
}

// Writes the inbox fields into the settings that settings() is putting together.
void SettingsDialog::inboxSettingsTo(HostSettings &settings) const
{
    const int kind = m_inboxKind->currentIndex();
    // The server is kept only when IMAP is chosen, and the folder below only for Maildir, so at
    // most one is non-empty and the next dialog finds the same kind again. Port, user name and
    // IMAP folder are stored whatever the kind.
    settings.inboxImapHost = kind == 1 ? m_imapHost->text().trimmed() : QString();
    settings.inboxImapPort = m_imapPort->value();
    settings.inboxImapStartTls = m_imapSecurity->currentIndex() == 1;
    settings.inboxImapUser = m_imapUser->text().trimmed();
    // A blank folder falls back to INBOX, the name IMAP reserves for a user's main mailbox.
    settings.inboxImapFolder = m_imapFolder->text().trimmed().isEmpty() ? u"INBOX"_s : m_imapFolder->text().trimmed();
    settings.inboxMaildir = kind == 2 ? m_maildir->text().trimmed() : QString();
    settings.inboxMoveTo = m_moveTo->text().trimmed();
    settings.inboxIntervalMinutes = m_inboxInterval->value();
    settings.softBouncesToSuppress = m_softBounces->value();
}

// The password typed for the IMAP account, or empty when another kind of inbox is chosen, even if
// something was typed before the change. It is not trimmed, since spaces can belong to a password.
QString SettingsDialog::inboxPassword() const
{
    return m_inboxKind->currentIndex() == 1 ? m_imapPassword->text() : QString();
}

// Shared by the folder buttons. The choice starts from the text in the field, and cancelling,
// which gives an empty string, leaves that text alone.
void SettingsDialog::browse(QLineEdit *edit, const QString &caption)
{
    const QString folder = m_prompts.chooseFolder(this, caption, edit->text());
    if (!folder.isEmpty())
        edit->setText(folder);
}

void SettingsDialog::securityChanged(int index)
{
    // A port still at the other choice's usual value follows the choice.
    const bool tls = index == 1;
    // Choosing SSL/TLS turns 587 into 465, and going back turns 465 into 587. A port such as 2525
    // matches neither and is kept.
    if (m_smtpPort->value() == (tls ? startTlsPort : tlsPort))
        m_smtpPort->setValue(tls ? tlsPort : startTlsPort);
}

// Looks up the submission server for the sender's address and fills in the SMTP page with the
// answer. The fields can still be edited, and they take effect only through settings().
void SettingsDialog::findServer()
{
    const QString address = m_address->text().trimmed();
    if (host::signin::addressDomain(address).isEmpty()) {
        m_prompts.warning(this, windowTitle(), u"Type the sender's address (name@domain) first."_s);
        return;
    }
    m_proposal->setText(u"Looking up %1..."_s.arg(host::signin::addressDomain(address)));
    m_proposal->show();
    // The DNS may take seconds: asked on a thread of its own, answered here when it comes.
    findServerInBackground(
        this, systemServerFinder(), address,
        [this, address](const std::optional<host::signin::ServerProposal> &proposal) {
            // This runs later on the window thread, and not at all if the dialog is gone. The
            // address was captured by value, so the answer refers to the one looked up even if the
            // field has been edited since. Without a proposal the SMTP fields stay as they were.
            if (!proposal) {
                m_proposal->setText(u"No server is known for %1: fill in the SMTP server below."_s.arg(
                    host::signin::addressDomain(address)));
                return;
            }
            // Also brings the SMTP page to the front, through the signal connected in the
            // constructor.
            m_kind->setCurrentIndex(int(TransportChoice::Kind::Smtp));
            m_smtpHost->setText(proposal->host);
            // The comparison gives 1 for TLS and 0 otherwise, the indexes of the combo box. A
            // change runs securityChanged(), which may move the port, so the proposed port has to
            // be set after this line.
            m_security->setCurrentIndex(proposal->security == host::signin::ServerProposal::Security::Tls);
            m_smtpPort->setValue(proposal->port);
            m_smtpUser->setText(address);
            const auto provider = host::signin::proposalProvider(*proposal);
            // Without a known provider the box is given no kind, so a proposal for a password-only
            // server is passed on as well.
            m_signIn->propose(provider ? std::optional(provider->kind) : std::nullopt, proposal->tenant);
            m_proposal->setText(u"Proposed for %1 (from %2): change anything that is wrong."_s.arg(
                proposal->providerName, proposal->source));
        });
}

// Tries the SMTP account as the fields stand now, saved or not. Everything that needs the widgets
// is read here on the window thread; the worker gets only a copy of the transport settings.
void SettingsDialog::testConnection()
{
    const HostSettings chosen = settings();
    host::local::TransportSettings transport;
    transport.url = chosen.transport;
    transport.userName = chosen.smtpUser;
    transport.serverSizes = m_serverSizes;   // the check before sending knows the server's SIZE from now on
    // With no user name neither tokens nor a password are set. Otherwise the sign-in provider of
    // the chosen settings decides: tokens when there is one, a password when there is none.
    if (!chosen.smtpUser.isEmpty()) {
        if (const auto provider = signInProvider(chosen)) {
            transport.accessTokens = m_signIn->tokens(chosen);
            // Without tokens the test ends here, before the button is disabled and a thread is
            // started.
            if (!transport.accessTokens) {
                m_report->setText(u"Not signed in: press Sign in with %1 first."_s.arg(provider->name()));
                return;
            }
        } else {
            QString password = m_password->text();
            // A typed password goes before the stored one, so a new password can be tried before
            // it is saved. If the keyring gives none either, the password is empty.
            if (password.isEmpty())
                password = readKeyringPassword(smtpAccount(chosen)).value_or(QString());
            transport.password = [password] { return password; };
        }
    }
    m_report->setText(u"Connecting to %1..."_s.arg(m_smtpHost->text().trimmed()));
    // Stays disabled until the report is in, so that one dialog runs one test at a time.
    m_test->setEnabled(false);
    // The connection may take its time-outs: tested on a thread of its own.
    QPointer<SettingsDialog> dialog(this);
    // The dialog may be closed while the connection is still waiting. The worker therefore holds a
    // guarded pointer, which it only passes on, and its own copy of the settings. The thread has
    // no parent, so closing the dialog does not destroy it while it runs.
    QThread *worker = QThread::create([dialog, transport] {
        QString report;
        try {
            host::local::SmtpTransport smtp(transport);
            report = checkReport(transport, smtp.checkAccount());
        } catch (const mm::Error &error) {
            // A failed connection is a result too: its description takes the place of the report.
            report = error.description();
        }
        // Queued to the application object, which outlives the dialog, so this part runs on the
        // window thread. The dialog is also destroyed there, so it cannot vanish between the check
        // and the use.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [dialog, report] {
            if (!dialog)
                return;
            dialog->m_report->setText(report);
            dialog->m_test->setEnabled(true);
        });
    });
    // The thread object deletes itself once its work has ended; this is connected before the start
    // so that the signal cannot be missed.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Puts the settings together from the widgets without changing the dialog, so it can be called at
// any time after construction, as testConnection() does. Text fields are trimmed.
HostSettings SettingsDialog::settings() const
{
    TransportChoice transport;
    transport.kind = TransportChoice::Kind(m_kind->currentIndex());
    transport.pickupFolder = m_pickupFolder->text().trimmed();
    transport.smtpHost = m_smtpHost->text().trimmed();
    transport.smtpPort = m_smtpPort->value();
    transport.security = m_security->currentIndex() == 1 ? TransportChoice::Security::Tls
                                                         : TransportChoice::Security::StartTls;
    // Starts from the settings the dialog was opened with, so that a member without a widget here
    // keeps its value.
    HostSettings settings = m_original;
    settings.identityName = m_name->text().trimmed();
    settings.identityAddress = m_address->text().trimmed();
    settings.storeRoot = m_storeRoot->text().trimmed();
    // The values of all the transport pages are handed over together with the kind, and the result
    // is a single string.
    settings.transport = transport.toSetting();
    settings.smtpUser = m_smtpUser->text().trimmed();
    m_signIn->fill(settings);
    settings.syncToDisk = m_syncToDisk->isChecked();
    settings.keepRunsDays = m_keepRunsDays->value();
    settings.connections = m_connections->value();
    settings.throttle.perMinute = m_perMinute->value();
    settings.throttle.perHour = m_perHour->value();
    settings.throttle.perDay = m_perDay->value();
    settings.throttle.recipientsPerMessage = m_recipients->value();
    settings.throttle.pauseSeconds = m_pause->value();
    // Writes each box back through the pointer to member stored beside it in advancedGroup().
    for (const auto &[box, member] : m_timeouts)
        settings.timeouts.*member = box->value();
    settings.trustedCertificates = m_trustedCertificates->text().trimmed();
    settings.pinnedCertificate = m_pinnedCertificate->text().trimmed();
    // The box counts KB and the setting bytes: 10240 becomes 10485760, and 0 stays 0 for no limit.
    settings.messageSizeLimit = qint64{m_sizeLimit->value()} * 1024;
    inboxSettingsTo(settings);
    return settings;
}

// The SMTP password exactly as typed, without trimming; empty when the field was left alone.
QString SettingsDialog::password() const
{
    return m_password->text();
}

// Passes on the sign-in box's answer by reference, so a caller that needs it longer than the
// dialog must copy it.
const std::optional<host::signin::TokenReply> &SettingsDialog::newSignIn() const
{
    return m_signIn->newSignIn();
}

bool SettingsDialog::signedOut() const
{
    return m_signIn->signedOut();
}

// Runs on OK. Each failed check shows a warning and returns without calling the base class, so the
// window stays open with the user's input.
void SettingsDialog::accept()
{
    // Gaps are collected first and reported in one message, such as "Please fill in the mail store
    // folder, the SMTP server."
    QStringList missing;
    if (!m_address->text().contains(u'@'))
        missing += u"the sender's address (name@domain)"_s;
    if (m_storeRoot->text().trimmed().isEmpty())
        missing += u"the mail store folder"_s;
    // Only the chosen transport's own fields are required; an empty field on a hidden page does
    // not hold up OK. The inbox checks below follow the same rule.
    const auto kind = TransportChoice::Kind(m_kind->currentIndex());
    if (kind == TransportChoice::Kind::Pickup && m_pickupFolder->text().trimmed().isEmpty())
        missing += u"the pickup folder"_s;
    if (kind == TransportChoice::Kind::Smtp && m_smtpHost->text().trimmed().isEmpty())
        missing += u"the SMTP server"_s;
    if (m_inboxKind->currentIndex() == 1 && m_imapHost->text().trimmed().isEmpty())
        missing += u"the inbox's IMAP server"_s;
    if (m_inboxKind->currentIndex() == 1 && m_imapUser->text().trimmed().isEmpty())
        missing += u"the inbox's user name"_s;
    if (m_inboxKind->currentIndex() == 2 && m_maildir->text().trimmed().isEmpty())
        missing += u"the inbox's Maildir folder"_s;
    if (!missing.isEmpty()) {
        m_prompts.warning(this, windowTitle(), u"Please fill in %1."_s.arg(missing.join(u", "_s)));
        return;
    }
    const QString trusted = m_trustedCertificates->text().trimmed();
    // An empty field is allowed; otherwise the path must exist, as a file or as a folder. The
    // contents are not read here.
    if (!trusted.isEmpty() && !QFileInfo::exists(trusted)) {
        m_prompts.warning(this, windowTitle(),
                          u"The trusted certificates %1 do not exist: name a PEM file or a folder of them, or leave "
                          "the field empty."_s.arg(QDir::toNativeSeparators(trusted)));
        return;
    }
    // 31 pairs of digits, each with an optional colon, and a last pair without one make 32 bytes:
    // 64 characters unseparated, 95 with all the colons. The anchors refuse anything before or
    // after. Being static, the pattern is built once.
    static const QRegularExpression sha256(u"^([0-9A-Fa-f]{2}:?){31}[0-9A-Fa-f]{2}$"_s);
    const QString pinned = m_pinnedCertificate->text().trimmed();
    if (!pinned.isEmpty() && !sha256.match(pinned).hasMatch()) {
        m_prompts.warning(this, windowTitle(),
                          u"The trusted server certificate must be a SHA-256 fingerprint: 64 hexadecimal digits, "
                          "in pairs separated by \":\" or not. Leave the field empty to trust none."_s);
        return;
    }
    // Closes the dialog with the accepted result; the caller then fetches the values through the
    // getters.
    QDialog::accept();
}

}   // namespace app
