#pragma once

#include "HostSettings.h"
#include "Prompts.h"
#include "host/local/ServerSizes.h"
#include "host/signin/TokenEndpoint.h"

#include <QDialog>
#include <QList>

#include <memory>

#include <utility>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace app {

class SignInBox;

// The host's settings: identity, mail store, transport, how the account signs in, and (Advanced)
// the SMTP time-outs and the certificates trusted. "Find the server" proposes the submission
// server for the sender's address. OK checks the fields first.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    // signedInAs: who the account's sign-in in the keyring belongs to; empty: none. serverSizes:
    // where Test the connection records the server's SIZE, as delivery does; null: nowhere.
    SettingsDialog(const HostSettings &settings, Prompts &prompts, QWidget *parent = nullptr,
                   const QString &signedInAs = {}, std::shared_ptr<host::local::ServerSizes> serverSizes = {});
    ~SettingsDialog() override;

    HostSettings settings() const;
    // The SMTP password typed; empty when the field was left blank.
    QString password() const;
    // The inbox's IMAP password typed; empty when the field was left blank.
    QString inboxPassword() const;
    // The tokens of a sign-in made in the dialog; nullopt when none was made.
    const std::optional<host::signin::TokenReply> &newSignIn() const;
    // The user signed out, or went back to the password.
    bool signedOut() const;

    void accept() override;

private:
    QLineEdit *addLine(const QString &name, const QString &text);
    QGroupBox *advancedGroup(const HostSettings &settings);
    // The block of the inbox the replies to mailings are read from.
    QWidget *inboxBlock(const HostSettings &settings);
    void inboxSettingsTo(HostSettings &settings) const;
    void browse(QLineEdit *edit, const QString &caption);
    void securityChanged(int index);
    void findServer();
    void testConnection();

    Prompts &m_prompts;
    std::shared_ptr<host::local::ServerSizes> m_serverSizes;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_storeRoot = nullptr;
    QComboBox *m_kind = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_pickupFolder = nullptr;
    QLineEdit *m_smtpHost = nullptr;
    QSpinBox *m_smtpPort = nullptr;
    QComboBox *m_security = nullptr;
    QLineEdit *m_smtpUser = nullptr;
    QLineEdit *m_password = nullptr;
    SignInBox *m_signIn = nullptr;
    QLabel *m_proposal = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_report = nullptr;
    QCheckBox *m_syncToDisk = nullptr;
    QSpinBox *m_keepRunsDays = nullptr;
    QSpinBox *m_connections = nullptr;
    QSpinBox *m_perMinute = nullptr;
    QSpinBox *m_perHour = nullptr;
    QSpinBox *m_perDay = nullptr;
    QSpinBox *m_recipients = nullptr;
    QSpinBox *m_pause = nullptr;
    // Advanced: the time-out of each phase of an SMTP transfer and the certificates trusted.
    QList<std::pair<QSpinBox *, int host::local::TransportTimeouts::*>> m_timeouts;
    QLineEdit *m_trustedCertificates = nullptr;
    QLineEdit *m_pinnedCertificate = nullptr;
    // What the dialog was opened with: settings it has no field for stay as they were.
    HostSettings m_original;
    QSpinBox *m_sizeLimit = nullptr;
    // The inbox.
    QComboBox *m_inboxKind = nullptr;
    QLineEdit *m_imapHost = nullptr;
    QSpinBox *m_imapPort = nullptr;
    QComboBox *m_imapSecurity = nullptr;
    QLineEdit *m_imapUser = nullptr;
    QLineEdit *m_imapPassword = nullptr;
    QLineEdit *m_imapFolder = nullptr;
    QLineEdit *m_maildir = nullptr;
    QLineEdit *m_moveTo = nullptr;
    QSpinBox *m_inboxInterval = nullptr;
    QSpinBox *m_softBounces = nullptr;
};

}   // namespace app
