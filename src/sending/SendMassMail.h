#pragma once

#include "Progress.h"
#include "SendList.h"

#include <functional>
#include <memory>

namespace host {
class MailItem;
class ObjectFactory;
} // namespace host

namespace sending {

// What the send engine needs of the world around it.
struct SendPorts {
    host::ObjectFactory &factory;                 // SafeMailItem and MAPIUtils come from here
    std::function<Progress &()> showProgress;     // creates and shows a new progress window
    std::function<void()> pumpEvents;             // lets the host process pending window messages once
};

// Sends one copy of `templ` per send-list row (isMass; merged when mergeType is 1) or copies
// carrying the addresses in BCC, packSize addresses per copy, with `toAddress` in To. The
// template loses its recipients. The outcome is shown in the progress window only: failures
// end the run and are reported there; the function then returns normally. Only a failure to
// show the progress window reaches the caller.
void SendMassMail(SendPorts &ports, const std::shared_ptr<host::MailItem> &templ, const SendList &list, bool isHTML,
                  bool isMass, qint32 packSize, const QString &toAddress, qint16 mergeType);

} // namespace sending
