/*
 * Asks who sends and proposes a server while the address is being typed. Each change of the
 * address restarts a timer; when it runs out, or the field is left, the lookup starts on another
 * thread, and its answer fills the server fields and is kept in m_proposal. The user may then
 * change those fields, so the answer is put together from the widgets at the end, with m_proposal
 * adding what no field shows, such as the way of signing in.
 */
#include "SenderDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using namespace Qt::StringLiterals;
using Proposal = host::signin::ServerProposal;

namespace app {
namespace {

// Every plausible change of the address starts this wait anew, so a lookup goes out once per pause
// and not once per key.
constexpr int typingPauseMsecs = 600;

// Gives the end of the sentence "it ..." in the proposal text. Password leaves the switch and
// shares the final return, so every path returns a text.
QString signInText(Proposal::SignIn signIn)
{
    switch (signIn) {
    case Proposal::SignIn::Microsoft: return u"signs in with Microsoft (sign in in Tools > Settings)"_s;
    case Proposal::SignIn::Google: return u"signs in with Google (sign in in Tools > Settings)"_s;
    case Proposal::SignIn::Password: break;
    }
    return u"signs in with a password, asked at the first mailing"_s;
}

}   // namespace

SenderDialog::SenderDialog(const QString &suggestedName, ServerFinder finder, QWidget *parent)
    : QDialog(parent), m_finder(std::move(finder))
{
    setObjectName(u"SenderDialog"_s);
    setWindowTitle(u"Corvane: who sends?"_s);
    m_name = new QLineEdit(suggestedName, this);
    m_name->setObjectName(u"SenderName"_s);
    m_address = new QLineEdit(this);
    m_address->setObjectName(u"SenderAddress"_s);
    m_address->setPlaceholderText(u"you@example.org"_s);
    m_found = new QLabel(this);
    m_found->setObjectName(u"SenderServerFound"_s);
    m_found->setWordWrap(true);
    m_useServer = new QCheckBox(u"&Send through this server"_s, this);
    m_useServer->setObjectName(u"SenderUseServer"_s);
    m_host = new QLineEdit(this);
    m_host->setObjectName(u"SenderServerHost"_s);
    m_port = new QSpinBox(this);
    m_port->setObjectName(u"SenderServerPort"_s);
    m_port->setRange(1, 65535);
    m_port->setValue(587);
    m_security = new QComboBox(this);
    m_security->setObjectName(u"SenderServerSecurity"_s);
    m_security->addItems({u"STARTTLS"_s, u"SSL/TLS"_s});
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);

    auto *layout = new QFormLayout(this);
    auto *intro = new QLabel(u"Your name and address as recipients see them in From, and the server your mail "
                             "leaves through. Tools > Settings changes them later."_s,
                             this);
    intro->setWordWrap(true);
    layout->addRow(intro);
    layout->addRow(u"&Name:"_s, m_name);
    layout->addRow(u"&Address:"_s, m_address);
    layout->addRow(m_found);
    layout->addRow(m_useServer);
    layout->addRow(u"Se&rver:"_s, m_host);
    layout->addRow(u"&Port:"_s, m_port);
    layout->addRow(u"S&ecurity:"_s, m_security);
    layout->addRow(buttons);
    m_found->setText(u"Type your address: its server is looked up and proposed here."_s);
    // No server is named yet. The host field's textChanged handler enables the box as soon as
    // there is one.
    m_useServer->setEnabled(false);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(typingPauseMsecs);
    connect(m_pause, &QTimer::timeout, this, &SenderDialog::lookUp);
    connect(m_address, &QLineEdit::textChanged, this, &SenderDialog::addressChanged);
    connect(m_address, &QLineEdit::editingFinished, this, [this] {
        // Return or leaving the field need not wait for the pause. The timer is active only while
        // a lookup is still due, so leaving the field again without a change does not repeat the
        // lookup.
        if (m_pause->isActive()) {
            m_pause->stop();
            lookUp();
        }
    });
    connect(m_host, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The box can be ticked only while a server is named, and a host of nothing but blanks
        // counts as none. Emptying the field also takes the tick away.
        m_useServer->setEnabled(!text.trimmed().isEmpty());
        if (text.trimmed().isEmpty())
            m_useServer->setChecked(false);
    });
    connect(m_security, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A port still at the other choice's usual value follows the choice.
        if (m_port->value() == (index == 1 ? 587 : 465))
            m_port->setValue(index == 1 ? 465 : 587);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateOk();
}

void SenderDialog::addressChanged(const QString &text)
{
    // OK follows each keystroke, the lookup only the pause. An address that is no longer plausible
    // cancels the lookup still waiting.
    updateOk();
    if (plausibleAddress(text))
        m_pause->start();
    else
        m_pause->stop();
}

void SenderDialog::lookUp()
{
    const QString address = m_address->text().trimmed();
    if (!plausibleAddress(address))
        return;
    m_found->setText(u"Looking up the server of %1..."_s.arg(host::signin::addressDomain(address)));
    // The callback carries the address it was started for, so that found() can tell a late answer
    // from the current one.
    findServerInBackground(this, m_finder, address,
                           [this, address](const std::optional<Proposal> &proposal) { found(address, proposal); });
}

void SenderDialog::found(const QString &address, const std::optional<Proposal> &proposal)
{
    if (address != m_address->text().trimmed())
        return;   // typed on meanwhile: the newer address's answer follows
    if (!proposal) {
        // A host the user typed stays; one that still equals the earlier proposal is cleared, as
        // it belongs to another address. This has to happen before m_proposal is reset, which
        // would lose the host to compare with.
        if (!m_proposal.host.isEmpty() && m_host->text().trimmed() == m_proposal.host)
            m_host->clear();   // proposed for the address before
        m_proposal = {};
        m_found->setText(
            u"No server is known for %1: type it below, or leave it out and mailings are written to "
            "the pickup folder until you set one in Tools > Settings."_s.arg(host::signin::addressDomain(address)));
        m_useServer->setChecked(false);
        return;
    }
    m_proposal = *proposal;
    m_host->setText(proposal->host);
    // The security choice goes before the port, because its handler may change the port. With
    // SSL/TLS on 587 proposed, the other order would end at 465.
    m_security->setCurrentIndex(proposal->security == Proposal::Security::Tls ? 1 : 0);
    m_port->setValue(proposal->port);
    m_useServer->setChecked(true);
    m_found->setText(u"Proposed for %1 (from %2); it %3. Change anything that is wrong."_s.arg(
        proposal->providerName, proposal->source, signInText(proposal->signIn)));
}

void SenderDialog::updateOk()
{
    m_ok->setEnabled(plausibleAddress(m_address->text()));
}

// The server is left out unless the box is ticked and a host is named.
Prompts::Sender SenderDialog::sender() const
{
    Prompts::Sender answer{m_name->text().trimmed(), m_address->text().trimmed(), std::nullopt};
    if (m_useServer->isChecked() && !m_host->text().trimmed().isEmpty()) {
        // Starting from the proposal keeps its sign-in method when the user changed only the port
        // or the security.
        Proposal chosen = m_proposal;
        if (chosen.host != m_host->text().trimmed())   // another server: its own sign-in is not known
        {
            chosen = Proposal{};
            chosen.host = m_host->text().trimmed();
        }
        // Port and security come from the fields in both cases, as the user may have corrected
        // them.
        chosen.port = m_port->value();
        chosen.security = m_security->currentIndex() == 1 ? Proposal::Security::Tls : Proposal::Security::StartTls;
        answer.server = chosen;
    }
    return answer;
}

}   // namespace app
