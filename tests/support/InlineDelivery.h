#pragma once

#include "host/local/DeliveryService.h"

#include <QDateTime>
#include <QList>

// Delivers the due messages of the Outbox through a transport in the caller's thread when
// DeliverNow is called, so a test sees every outcome as soon as the call returns.
struct InlineDelivery final : host::local::DeliveryTrigger {
    InlineDelivery(host::local::Outbox &outbox, host::local::Transport &transport)
        : outbox(outbox), transport(transport)
    {
    }

    void deliverNow() override
    {
        host::local::DeliveryLane lane(outbox, transport, nullptr);
        for (;;) {
            const auto step = lane.next(QDateTime::currentDateTimeUtc());
            if (step.kind != host::local::DeliveryStep::Kind::Done)
                return;
            outcomes.append(step.outcome);
        }
    }

    host::local::Outbox &outbox;
    host::local::Transport &transport;
    QList<host::DeliveryOutcome> outcomes;
};

// For tests in which nothing is sent: messages stay in the Outbox.
struct NoDelivery final : host::local::DeliveryTrigger {
    void deliverNow() override {}
};
