/*
 * Fails in OnConnection with a standard exception and does nothing in the other calls, so that
 * tests can see how the host handles an add-in that cannot be connected.
 */
#include "host/AddIn.h"

#include <QObject>

#include <stdexcept>

// A test add-in that lets an exception out of OnConnection.
class ThrowingAddIn final : public QObject, public host::AddIn
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CORVANE_ADDIN_IID FILE "throwing.json")
    Q_INTERFACES(host::AddIn)

public:
    void OnConnection(std::shared_ptr<host::Application>, int, std::shared_ptr<host::AddInInstance>,
                      QVariantList &) override
    {
        // The add-in tests look for this text in the reported problem.
        throw std::runtime_error("connection refused by the test");
    }
    void OnDisconnection(int, QVariantList &) override {}
    void OnAddInsUpdate(QVariantList &) override {}
    void OnStartupComplete(QVariantList &) override {}
    void OnBeginShutdown(QVariantList &) override {}
};

#include "ThrowingAddIn.moc"
