/*
 * Runs a server search that may block on a thread of its own and hands the answer back on the
 * application object's thread. The receiver is held by a QPointer, which turns null when it is
 * destroyed.
 */
#include "ServerLookup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace app {

ServerFinder systemServerFinder()
{
    return [](const QString &address) {
        host::signin::SystemResolver resolver;
        return host::signin::proposeServer(address, resolver);
    };
}

void findServerInBackground(QObject *receiver, const ServerFinder &finder, const QString &address,
                            std::function<void(const std::optional<host::signin::ServerProposal> &)> done)
{
    QPointer<QObject> target(receiver);
    QThread *lookup = QThread::create([target, finder, address, done = std::move(done)] {
        const auto proposal = finder(address);
        // Checked on the window thread, where the receiver may have been closed meanwhile.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target, done, proposal] {
            if (target)
                done(proposal);
        });
    });
    // The thread object deletes itself when finished, so nobody has to keep it.
    QObject::connect(lookup, &QThread::finished, lookup, &QObject::deleteLater);
    lookup->start();
}

}   // namespace app
