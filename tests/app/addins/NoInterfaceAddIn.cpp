#include "host/AddIn.h"

#include <QObject>

// A Qt plugin whose metadata claims the add-in interface that its class does not implement.
class NoInterfaceAddIn final : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CORVANE_ADDIN_IID FILE "nointerface.json")
};

#include "NoInterfaceAddIn.moc"
