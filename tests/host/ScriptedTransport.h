#pragma once

#include "host/local/Transport.h"

#include <QList>

#include <deque>

// A transport that records what it is handed and answers from a script (Accepted when the
// script is empty).
struct ScriptedTransport final : host::local::Transport {
    struct Submission {
        host::local::Envelope envelope;
        QByteArray wire;
    };
    QList<Submission> submitted;
    std::deque<host::local::SubmitResult> script;

    host::local::SubmitResult submit(const host::local::Envelope &envelope, const QByteArray &wire) override
    {
        host::local::SubmitResult result;
        if (!script.empty()) {
            result = script.front();
            script.pop_front();
        }
        if (result.accepted())
            submitted.append({envelope, wire});
        return result;
    }
};
