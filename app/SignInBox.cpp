/*
 * Switches an account between password and provider sign-in, and holds the result of a browser
 * sign-in in memory. A provider button leads to signIn(), which records the kind through choose(),
 * checks that the registration is complete and starts the one BrowserSignIn kept in m_running. Its
 * finished signal brings the outcome to finished(), which stores the tokens in m_newSignIn. fill()
 * turns the fields into settings, and both provider() and tokens() resolve settings through
 * signInProvider. signOut() sets m_signedOut, which makes tokens() return null until a sign-in
 * succeeds again.
 */
#include "SignInBox.h"

#include "Keyring.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Kind = host::signin::OAuthProvider::Kind;

namespace app {
namespace {

// The browser a sign-in opens: the command in CORVANE_BROWSER, else the desktop's.
host::signin::BrowserSignIn::Opener desktopBrowser()
{
    if (const QString command = host::signin::browserCommandSetting(); !command.isEmpty())
        return host::signin::commandOpener(command);
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

}   // namespace

SignInBox::SignInBox(const HostSettings &settings, const QString &signedInAs, Prompts &prompts, QWidget *parent)
    : QWidget(parent), m_prompts(prompts), m_kind(host::signin::kindFromSetting(settings.signIn))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString &name, const QString &text, Kind kind) {
        auto *pushButton = new QPushButton(text, this);
        pushButton->setObjectName(name);
        connect(pushButton, &QPushButton::clicked, this, [this, kind] { signIn(kind); });
        buttons->addWidget(pushButton);
    };
    button(u"SignInMicrosoft"_s, u"Sign in with &Microsoft"_s, Kind::Microsoft);
    button(u"SignInGoogle"_s, u"Sign in with &Google"_s, Kind::Google);
    button(u"SignInOther"_s, u"Other provider..."_s, Kind::Other);
    layout->addLayout(buttons);

    // One container holds all the registration fields, so choose() can show or hide them together
    // for a provider or for the password.
    m_registration = new QWidget(this);
    auto *form = new QFormLayout(m_registration);
    form->setContentsMargins(0, 0, 0, 0);
    const auto line = [this](const QString &name, const QString &text) {
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        return edit;
    };
    m_clientId = line(u"OAuthClientId"_s, settings.oauthClientId);
    m_clientId->setPlaceholderText(u"your organisation's app registration (see the README)"_s);
    m_clientSecret = line(u"OAuthClientSecret"_s, settings.oauthClientSecret);
    m_clientSecret->setPlaceholderText(u"Google desktop clients only"_s);
    m_tenant = line(u"OAuthTenant"_s, settings.oauthTenant);
    m_tenant->setPlaceholderText(u"common"_s);
    form->addRow(u"&Client id:"_s, m_clientId);
    form->addRow(u"Client s&ecret:"_s, m_clientSecret);
    form->addRow(u"&Tenant:"_s, m_tenant);
    auto *endpoints = new QWidget(this);
    auto *other = new QFormLayout(endpoints);
    other->setContentsMargins(0, 0, 0, 0);
    m_authorizationUrl = line(u"OAuthAuthorizationUrl"_s, settings.oauthAuthorizationUrl);
    m_tokenUrl = line(u"OAuthTokenUrl"_s, settings.oauthTokenUrl);
    m_deviceUrl = line(u"OAuthDeviceUrl"_s, settings.oauthDeviceUrl);
    m_scopes = line(u"OAuthScopes"_s, settings.oauthScopes);
    other->addRow(u"Authorization address:"_s, m_authorizationUrl);
    other->addRow(u"Token address:"_s, m_tokenUrl);
    other->addRow(u"Device address:"_s, m_deviceUrl);
    other->addRow(u"Scopes:"_s, m_scopes);
    form->addRow(endpoints);
    // The Microsoft preset is built from the tenant, so each edit runs choose() again with the
    // same kind to refresh the placeholder addresses.
    connect(m_tenant, &QLineEdit::textChanged, this, [this] { choose(m_kind); });   // its addresses
    layout->addWidget(m_registration);

    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(u"SignInStatus"_s);
    m_status->setWordWrap(true);
    m_cancel = new QPushButton(u"Cancel sign-in"_s, this);
    m_cancel->setObjectName(u"CancelSignIn"_s);
    m_signOut = new QPushButton(u"Sign out"_s, this);
    m_signOut->setObjectName(u"SignOut"_s);
    // Cancelling only asks the running sign-in to stop; m_running and the buttons are reset in
    // finished().
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_running)
            m_running->cancel();
    });
    connect(m_signOut, &QPushButton::clicked, this, &SignInBox::signOut);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_cancel);
    statusRow->addWidget(m_signOut);
    layout->addLayout(statusRow);

    // Must come after all the widgets exist, because choose() writes to the fields and to
    // m_status. It sets a status text only for the password case, so the provider texts follow
    // below.
    choose(m_kind);
    m_cancel->hide();
    if (m_kind) {
        m_status->setText(signedInAs.isEmpty() ? u"Not signed in: press the button of your provider."_s
                                               : u"Signed in as %1."_s.arg(signedInAs));
    }
    m_signOut->setVisible(m_kind.has_value());
}

SignInBox::~SignInBox() = default;

// The one place that changes m_kind and keeps the fields in step with it. Typed text is not
// cleared when the kind changes, so fill() still saves a tenant entered before the user switched
// to Google.
void SignInBox::choose(std::optional<Kind> kind)
{
    m_kind = kind;
    m_registration->setVisible(kind.has_value());
    // An empty optional compares unequal to every kind, so with the password chosen both fields
    // are disabled.
    m_clientSecret->setEnabled(kind == Kind::Google || kind == Kind::Other);
    m_tenant->setEnabled(kind == Kind::Microsoft);
    // A preset's own addresses and scopes show as the fields' placeholders: left empty, they
    // stand; filled in, the fields replace them.
    host::signin::OAuthProvider preset;
    if (kind == Kind::Microsoft)
        preset = host::signin::microsoftProvider(m_tenant->text());
    else if (kind == Kind::Google)
        preset = host::signin::googleProvider();
    m_authorizationUrl->setPlaceholderText(preset.authorizationUrl.toString());
    m_tokenUrl->setPlaceholderText(preset.tokenUrl.toString());
    m_deviceUrl->setPlaceholderText(kind == Kind::Google ? u"none for mail"_s : preset.deviceUrl.toString());
    m_scopes->setPlaceholderText(preset.scopes.join(u' '));
    if (!kind)
        m_status->setText(u"Signs in with the password."_s);
}

void SignInBox::propose(std::optional<Kind> kind, const QString &tenant)
{
    // Comes before the tenant is set: a changed tenant text triggers choose(m_kind) through
    // textChanged, and m_kind must already be Microsoft for the placeholders to be rebuilt with
    // that tenant.
    choose(kind);
    if (kind == Kind::Microsoft)
        m_tenant->setText(tenant);
    if (kind) {
        m_status->setText(u"This account signs in with %1: press its button.%2"_s.arg(
            *kind == Kind::Google ? u"Google"_s : u"Microsoft"_s,
            m_clientId->text().trimmed().isEmpty() ? u" It needs your organisation's client id first."_s : QString()));
    }
}

// Goes through a temporary HostSettings, so a sign-in started here is resolved by the same
// signInProvider call as one made from the saved settings.
std::optional<host::signin::OAuthProvider> SignInBox::provider() const
{
    HostSettings settings;
    fill(settings);
    return signInProvider(settings);
}

void SignInBox::fill(HostSettings &settings) const
{
    // An empty signIn value stands for the password. The other fields are written in either case,
    // trimmed, so blanks around a pasted client id do not count.
    settings.signIn = m_kind ? host::signin::kindSetting(*m_kind) : QString();
    settings.oauthClientId = m_clientId->text().trimmed();
    settings.oauthClientSecret = m_clientSecret->text().trimmed();
    settings.oauthTenant = m_tenant->text().trimmed();
    settings.oauthAuthorizationUrl = m_authorizationUrl->text().trimmed();
    settings.oauthTokenUrl = m_tokenUrl->text().trimmed();
    settings.oauthDeviceUrl = m_deviceUrl->text().trimmed();
    settings.oauthScopes = m_scopes->text().trimmed();
}

// Runs one sign-in at a time; further presses are ignored while m_running is set. With an
// incomplete registration the first press only shows the fields, and a later press starts the
// browser.
void SignInBox::signIn(Kind kind)
{
    if (m_running)
        return;
    // Has to be read before choose() overwrites m_kind. Coming from the password, m_kind is empty
    // and differs from any kind, so the user gets the hint to fill in the fields; pressing the
    // same button again shows what is missing instead.
    const bool changed = m_kind != kind;
    choose(kind);
    const auto chosen = provider();
    if (const QString missing = chosen->missing(); !missing.isEmpty()) {
        // The first press of a provider's button shows its fields; the user fills them in.
        m_status->setText(changed ? u"Fill in the app registration, then press the button again."_s : missing);
        (m_clientId->text().trimmed().isEmpty() ? m_clientId : m_authorizationUrl)->setFocus();
        return;
    }
    // The box is the parent, so a sign-in still under way is destroyed with it.
    m_running = new host::signin::BrowserSignIn(*chosen, desktopBrowser(), this);
    // Connected before start(), so a sign-in that ends during start() still reaches finished().
    // That sets m_running to null, which is why the pointer is tested again below before a waiting
    // text could replace the final status.
    connect(m_running, &host::signin::BrowserSignIn::finished, this, &SignInBox::finished);
    m_cancel->show();
    m_signOut->hide();
    const bool opened = m_running->start();
    if (m_running && !opened) {
        // Makes the label selectable, so the user can copy the address into a browser by hand.
        m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_status->setText(u"No browser opened; open this address in one:\n%1"_s.arg(
            m_running->authorizationUrl().toString(QUrl::FullyEncoded)));
    } else if (m_running) {
        m_status->setText(u"Waiting for the sign-in in the browser..."_s);
    }
}

void SignInBox::finished(const host::signin::SignInResult &result)
{
    // The sender is still emitting its signal here, so it is deleted later from the event loop.
    // Clearing the pointer at once lets the next press start a new sign-in.
    m_running->deleteLater();
    m_running = nullptr;
    m_cancel->hide();
    m_signOut->setVisible(m_kind.has_value());
    // A failed or cancelled attempt leaves m_newSignIn and m_signedOut as they were, so tokens
    // from an earlier sign-in in this box are kept.
    if (result.outcome != host::signin::SignInResult::Outcome::SignedIn) {
        m_status->setText(result.message);
        return;
    }
    // Stored before signedIn is emitted, so a directly connected slot already finds the tokens
    // through newSignIn().
    m_newSignIn = result.tokens;
    m_signedOut = false;
    m_status->setText(result.tokens.account.isEmpty() ? u"Signed in."_s
                                                      : u"Signed in as %1."_s.arg(result.tokens.account));
    emit signedIn(result.tokens.account);
}

std::shared_ptr<host::signin::AccessTokens> SignInBox::tokens(const HostSettings &settings)
{
    // Static, so the clock outlives any token source handed out here, even after the box is gone.
    static const host::local::SystemClock clock;
    const auto chosen = signInProvider(settings);
    // A sign-out in the box wins over the keyring, whose entry is not removed here.
    if (!chosen || m_signedOut)
        return nullptr;
    if (m_newSignIn) {
        // A renewal during the test rotates the refresh token: the box keeps the new one for
        // the host (queued here from the test's thread).
        QPointer<SignInBox> box(this);
        auto tokens = std::make_shared<host::signin::AccessTokens>(
            *chosen, m_newSignIn->refreshToken, clock, [box](const QString &rotated) {
                // Posted to the application object rather than the box, which may be destroyed
                // before the call runs. The guarded pointer is tested only inside the call, and a
                // sign-out in between leaves nothing to update.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [box, rotated] {
                    if (box && box->m_newSignIn)
                        box->m_newSignIn->refreshToken = rotated;
                });
            });
        tokens->setAccessToken(m_newSignIn->accessToken, m_newSignIn->expiresIn);
        return tokens;
    }
    const QString account = refreshTokenAccount(settings);
    const auto stored = readKeyringPassword(account);
    if (!stored)
        return nullptr;
    // The callback captures only the account name, so it works without the box and writes a
    // rotated token back to the entry it was read from.
    return std::make_shared<host::signin::AccessTokens>(
        *chosen, *stored, clock, [account](const QString &rotated) { (void)writeKeyringPassword(account, rotated); });
}

// Touches only the box's state; signedOut() tells the owner about it. The cancel comes first, so
// whatever finished() changes during that call is overridden by the lines after it.
void SignInBox::signOut()
{
    if (m_running)
        m_running->cancel();
    m_newSignIn.reset();
    m_signedOut = true;
    m_signOut->hide();
    choose(std::nullopt);
}

}   // namespace app
