/*
 * Writes a delivery status by its enumerator name, so that a failed expectation shows a word
 * instead of a bare value.
 */
#pragma once

#include "host/local/Transport.h"

#include <ostream>

// Readable GoogleTest output for a transport's verdict.
namespace host::local {
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SubmitResult.
inline void PrintTo(SubmitResult::Status status, std::ostream *os)
{
    // There is no default case: a value outside the enumerators prints nothing.
    switch (status) {
    case SubmitResult::Status::Accepted: *os << "Accepted"; return;
    case SubmitResult::Status::TransientFailure: *os << "TransientFailure"; return;
    case SubmitResult::Status::PermanentFailure: *os << "PermanentFailure"; return;
    case SubmitResult::Status::InDoubt: *os << "InDoubt"; return;
    case SubmitResult::Status::AuthenticationFailure: *os << "AuthenticationFailure"; return;
    case SubmitResult::Status::Untrusted: *os << "Untrusted"; return;
    }
}
}   // namespace host::local
