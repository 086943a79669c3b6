#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace inbox {

// What a message that came back to the sender is.
enum class ReplyKind {
    Unrecognised,   // anything else: left alone
    Bounce,         // the copy could not be delivered to one or more recipients
    Delayed,        // a server still tries: left alone, not a bounce
    Unsubscribe,    // a recipient asks to leave the list
    Complaint,      // a provider's feedback loop: the recipient reported the copy as spam
    AutoReply,      // out-of-office, vacation, read receipts: left alone, never a bounce
};

// One recipient a bounce or complaint is about.
struct ReplyRecipient {
    QString address;      // empty when the report does not name it
    bool hard = false;    // bounces: the address is gone for good (5.x.x, user unknown, no such domain)
    QString status;       // "5.1.1", "4.2.2": the enhanced status code, when given
    QString diagnostic;   // the server's words

    friend bool operator==(const ReplyRecipient &, const ReplyRecipient &) = default;
};

// A recognised message and what ties it to the copy it answers.
struct Reply {
    ReplyKind kind = ReplyKind::Unrecognised;
    QList<ReplyRecipient> recipients;
    QStringList messageIds;   // Message-IDs of the copy it is about, "<…>" removed
    QString runId;            // the run named in the returned copy, when it kept that header
    QString token;            // an unsubscribe token found in the request or the returned copy
    QString from;             // the sender's address, lower case
};

}   // namespace inbox
