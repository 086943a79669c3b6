/*
 * Turns each call of the add-in interface into one saved setting, with the call's details as the
 * value. OnConnection has to come first, because it stores the instance through which the later
 * calls reach the settings.
 */
#include "host/AddIn.h"

#include <QObject>

// A test add-in that reports every connection call it gets to the host's settings store
// (application "TestAddIn", section "Calls", the method as key), which a test records.
class GoodAddIn final : public QObject, public host::AddIn
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CORVANE_ADDIN_IID FILE "good.json")
    Q_INTERFACES(host::AddIn)

public:
    void OnConnection(std::shared_ptr<host::Application> application, int connectMode,
                      std::shared_ptr<host::AddInInstance> addInInst, QVariantList &) override
    {
        m_instance = std::move(addInInst);
        // The detail is the connect mode, the programmatic identifier and whether an application
        // was passed, such as "1 Test.GoodAddIn no application". The identifier is read from
        // m_instance because addInInst has just been moved from.
        record(QStringLiteral("OnConnection"),
               QStringLiteral("%1 %2 %3")
                   .arg(connectMode)
                   .arg(m_instance->progId())
                   .arg(application ? QStringLiteral("application") : QStringLiteral("no application")));
    }
    void OnDisconnection(int removeMode, QVariantList &) override
    {
        record(QStringLiteral("OnDisconnection"), QString::number(removeMode));
    }
    void OnAddInsUpdate(QVariantList &) override { record(QStringLiteral("OnAddInsUpdate"), {}); }
    void OnStartupComplete(QVariantList &) override { record(QStringLiteral("OnStartupComplete"), {}); }
    void OnBeginShutdown(QVariantList &) override { record(QStringLiteral("OnBeginShutdown"), {}); }

private:
    void record(const QString &method, const QString &detail)
    {
        (void)m_instance->settings().SaveSetting(QStringLiteral("TestAddIn"), QStringLiteral("Calls"), method, detail);
    }

    // Empty until OnConnection; record() uses it without a check.
    std::shared_ptr<host::AddInInstance> m_instance;
};

#include "GoodAddIn.moc"
