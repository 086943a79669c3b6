#pragma once

#include "Progress.h"
#include "SendRequest.h"
#include "host/Runs.h"

#include <QList>

#include <memory>

namespace host {
class MailItem;
class ObjectFactory;
struct RunSummary;
}   // namespace host

namespace sending {

// What the send engine needs of the world around it. It may run on any thread: the factory's
// objects and the progress must allow that (the window is reached through ProgressRelay).
struct SendPorts {
    host::ObjectFactory &factory;   // SafeMailItem and MAPIUtils come from here
    host::RunStore &runs;           // a row that gets no copy is recorded here
    Progress &progress;
};

// What one pass over the rows came to.
struct PassResult {
    int sent = 0;           // rows whose copy is in the Outbox
    bool stopped = false;   // the user asked to stop; the copy in hand was finished
    QString error;          // why the pass ended early; empty when it did not
};

// Sends the given rows (1-based rows of the request's list, in this order; the list may be a
// page of the run's rows, SendList::numbers): one copy per row,
// merged when the request says so, or copies carrying the addresses in BCC. The template loses
// its recipients and is saved as the run's template when it is not there yet. Each copy is
// marked with its run and rows: the store records their hand-over and what becomes of it.
// Failures end the pass and are shown in the progress window and returned; the function throws
// nothing.
PassResult SendMassMail(SendPorts &ports, const std::shared_ptr<host::MailItem> &templ, const SendRequest &request,
                        const host::RunSummary &run, const QList<int> &rows);

}   // namespace sending
