#pragma once

#include "host/signin/AccountSetup.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// Finds the submission server for an address; it may wait seconds for the DNS.
using ServerFinder = std::function<std::optional<host::signin::ServerProposal>(const QString &address)>;

// The built-in table, then the system resolver's SRV and MX records.
ServerFinder systemServerFinder();

// Runs `finder` for `address` on a thread of its own and calls `done` on the window thread with
// the answer; nothing is called when `receiver` (a window) is gone by then.
void findServerInBackground(QObject *receiver, const ServerFinder &finder, const QString &address,
                            std::function<void(const std::optional<host::signin::ServerProposal> &)> done);

}   // namespace app
