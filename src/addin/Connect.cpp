#include "Connect.h"

#include "SendCommand.h"
#include "host/Error.h"
#include "log/ActivityLog.h"

#include "host/Application.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace addin {
namespace {

// Failures the add-in's start and end leave out on purpose; QT_LOGGING_RULES="corvane.addin.info=true"
// shows them.
Q_LOGGING_CATEGORY(lcAddin, "corvane.addin", QtWarningMsg)

const QString standardBarName = u"Standard"_s;
const QString buttonSearchCaption = u"Corvane Send Mass Mail"_s;
const QString buttonCaption = u"Corvane Send mass mail"_s;
const QString sendCaption = u"Send"_s;

// Runs one step of a handler whose failures are ignored: a step that throws has no effect
// beyond what it did before throwing, and the next step runs all the same. The failure is logged.
template <typename Step>
void attempt(Step &&step) noexcept
{
    try {
        step();
    } catch (const std::exception &error) {
        qCInfo(lcAddin, "A step was skipped: %s", error.what());
    } catch (...) {
        qCInfo(lcAddin, "A step was skipped: it failed with an exception of an unknown type.");
    }
}

// The control of type "button" with the identifier of the control captioned `caption`
// (found without regard to case); throws when no control has that caption.
std::shared_ptr<host::CommandBarControl> findButton(const host::CommandBar &bar, const QString &caption)
{
    return bar.FindControl(host::msoControlButton, bar.Controls(caption)->Id());
}

}   // namespace

Connect::Connect() = default;

Connect::~Connect()
{
    releaseHost();
}

void Connect::OnConnection(std::shared_ptr<host::Application> application, int /*connectMode*/,
                           std::shared_ptr<host::AddInInstance> addInInst, QVariantList & /*custom*/)
{
    attempt([&] {
        m_addInInst = std::move(addInInst);
        m_application = std::move(application);
        if (!m_application)
            return;
        host::Inspectors &inspectors = m_application->Inspectors();
        m_newInspectorSubscription = inspectors.NewInspector.subscribe(
            [this](host::Inspector &inspector) { goInspectors_NewInspector(inspector); });
        goInspectors = &inspectors;
        if (!m_addInInst)   // without its instance the add-in has no settings or objects to send with
            throw mm::Error(u"The host gave the add-in no instance of its own; the button cannot send."_s);
        m_sendCommand = std::make_unique<SendCommand>(
            SendCommandPorts{*m_application, *m_addInInst, m_prompts, &activitylog::ActivityLog::defaultFolder});
        m_deliveredSubscription = m_application->Delivered.subscribe([this](const host::DeliveryOutcome &outcome) {
            attempt([&] {
                if (m_sendCommand)
                    m_sendCommand->delivered(outcome);
            });
        });
    });
}

void Connect::OnDisconnection(int /*removeMode*/, QVariantList & /*custom*/) {}

void Connect::OnAddInsUpdate(QVariantList & /*custom*/) {}

void Connect::OnStartupComplete(QVariantList & /*custom*/)
{
    // Mailings a kill, a stop or a closed host left unfinished are offered once the host is up.
    QTimer::singleShot(0, this, [this] {
        attempt([this] {
            if (m_sendCommand && !m_sendCommand->running())
                m_sendCommand->offerUnfinishedRuns();
        });
    });
}

void Connect::OnBeginShutdown(QVariantList & /*custom*/)
{
    releaseHost();
}

void Connect::releaseHost() noexcept
{
    m_sendCommand.reset();   // a run going on stops after the copy in hand
    attempt([this] {
        if (goInspectors)
            goInspectors->NewInspector.unsubscribe(m_newInspectorSubscription);
        if (m_application)
            m_application->Delivered.unsubscribe(m_deliveredSubscription);
    });
    goInspectors = nullptr;
    for (const ClickSubscription &subscription : m_clickSubscriptions) {
        if (const auto button = subscription.button.lock())
            button->Click.unsubscribe(subscription.id);
    }
    m_clickSubscriptions.clear();
    m_application.reset();
    m_addInInst.reset();
}

void Connect::goInspectors_NewInspector(host::Inspector &inspector)
{
    host::CommandBar *bar = nullptr;
    attempt([&] { bar = &inspector.commandBars()(standardBarName); });

    // A failed search leaves goButton as it was, possibly the button of an earlier window.
    attempt([&] {
        if (bar)
            goButton = findButton(*bar, buttonSearchCaption);
    });
    if (!goButton) {
        attempt([&] {
            if (bar)
                goButton = bar->Add(host::msoControlButton, false);
        });
        attempt([&] {
            if (goButton)
                goButton->setCaption(buttonCaption);
        });
    }

    std::shared_ptr<host::CommandBarControl> sendButton;
    attempt([&] {
        if (bar)
            sendButton = findButton(*bar, sendCaption);
    });
    if (sendButton && goButton) {
        attempt([&] { goButton->setStyle(host::msoButtonIconAndCaption); });
        attempt([&] { goButton->setFaceId(sendButton->FaceId()); });
    }

    attempt([&] {
        const bool isMail = inspector.CurrentItem()->Class() == host::olMail;
        if (goButton)
            goButton->setVisible(isMail);
    });

    attempt([&] {
        if (goButton)
            subscribeClick(goButton);
    });
}

void Connect::subscribeClick(const std::shared_ptr<host::CommandBarControl> &button)
{
    std::erase_if(m_clickSubscriptions, [](const ClickSubscription &s) { return s.button.expired(); });
    const bool subscribed = std::any_of(m_clickSubscriptions.begin(), m_clickSubscriptions.end(),
                                        [&](const ClickSubscription &s) { return s.button.lock() == button; });
    if (subscribed)
        return;
    const int id = button->Click.subscribe(
        [this](host::CommandBarControl &ctrl, bool &cancelDefault) { goButton_Click(ctrl, cancelDefault); });
    m_clickSubscriptions.push_back({button, id});
}

void Connect::goButton_Click(host::CommandBarControl & /*ctrl*/, bool & /*cancelDefault*/)
{
    attempt([this] {
        if (!m_application || !m_addInInst)
            return;
        if (m_sendCommand)
            m_sendCommand->click();
    });
}

}   // namespace addin
