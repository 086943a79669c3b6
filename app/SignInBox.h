#pragma once

#include "HostSettings.h"
#include "Prompts.h"
#include "host/signin/AccessTokens.h"
#include "host/signin/BrowserSignIn.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace app {

// The sign-in part of Tools > Settings beside the SMTP password: "Sign in with Microsoft",
// "Sign in with Google", "Other provider...", the organisation's app registration, and who is
// signed in. A sign-in runs through the browser while the dialog stays usable; its tokens are
// handed to the host when the dialog is accepted (the host keeps the refresh token in the
// keyring), never written anywhere by this box.
class SignInBox final : public QWidget
{
    Q_OBJECT

public:
    // signedInAs: who the keyring's sign-in belongs to; empty when there is none.
    SignInBox(const HostSettings &settings, const QString &signedInAs, Prompts &prompts, QWidget *parent = nullptr);
    ~SignInBox() override;

    // The sign-in method and the registration, as the box holds them.
    void fill(HostSettings &settings) const;
    // The tokens of a sign-in made in this box; nullopt when none was made.
    const std::optional<host::signin::TokenReply> &newSignIn() const { return m_newSignIn; }
    // The user chose the password again, or signed out.
    bool signedOut() const { return m_signedOut; }
    // Access tokens for testing the connection with `settings`: from a sign-in made here, else
    // from the keyring's; null when there is neither.
    std::shared_ptr<host::signin::AccessTokens> tokens(const HostSettings &settings);
    // A method proposed by account set-up: Microsoft with a tenant, Google, or none (password).
    void propose(std::optional<host::signin::OAuthProvider::Kind> kind, const QString &tenant);

signals:
    // A sign-in ended well; account: the address of who signed in (may be empty).
    void signedIn(const QString &account);

private:
    void choose(std::optional<host::signin::OAuthProvider::Kind> kind);
    void signIn(host::signin::OAuthProvider::Kind kind);
    void finished(const host::signin::SignInResult &result);
    void signOut();
    std::optional<host::signin::OAuthProvider> provider() const;

    Prompts &m_prompts;
    std::optional<host::signin::OAuthProvider::Kind> m_kind;
    QLineEdit *m_clientId = nullptr;
    QLineEdit *m_clientSecret = nullptr;
    QLineEdit *m_tenant = nullptr;
    QLineEdit *m_authorizationUrl = nullptr;
    QLineEdit *m_tokenUrl = nullptr;
    QLineEdit *m_deviceUrl = nullptr;
    QLineEdit *m_scopes = nullptr;
    QWidget *m_registration = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_signOut = nullptr;
    host::signin::BrowserSignIn *m_running = nullptr;   // the sign-in under way; null when none
    std::optional<host::signin::TokenReply> m_newSignIn;
    bool m_signedOut = false;
};

}   // namespace app
