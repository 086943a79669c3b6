#pragma once

#include "SendList.h"
#include "SendRequest.h"
#include "host/Runs.h"

#include <functional>

namespace sending {

class RowCopy;

// The "#Name#" placeholders of `text` that are none of the headers' "#Header#", each once, in
// the order they first appear (without the "#"). A placeholder's name is letters, digits, "_",
// "-" and "." with inner spaces, so colours ("#fff;") and lone signs ("#1 or #2") are none.
QStringList unmatchedPlaceholders(const QString &text, const QStringList &headers);

// The headers whose value `text` puts in as it is ("#Header#", no default), each once, in
// column order.
QStringList usedFields(const QString &text, const QStringList &headers);

// What a run is about to send, as the check before it sees it.
struct PlannedRun {
    QString subject;
    QString body;   // the HTML or plain-text body as written
    SendList list;
    bool merge = false;         // the placeholders take each row's values
    bool perRecipient = true;   // false: BCC packs of packSize addresses
    qint32 packSize = 0;
    int recipientsPerMessage = 0;          // the account's limit; 0: none
    RowExtras extras;                      // merged runs: files and Cc per row
    QString assumedCharset;                // the message's host::MailItem::AssumedCharset()
    qint64 sizeLimit = 0;                  // the largest message in bytes the account or its server takes; 0: none
    QList<host::Suppression> suppressed;   // the list's addresses on the suppression list
    // The way out the copies for one recipient offer, its key made; off: none.
    SendRequest::Unsubscribe unsubscribe{false, {}, {}, {}};
};

// The common mistakes found in a planned run; none found: isEmpty().
struct PreSendFindings {
    struct EmptyField {
        QString field;
        int rows = 0;
        QStringList firstAddresses;   // at most three
    };

    bool merge = false;
    int totalRows = 0;
    QStringList unmatched;            // placeholders that would go out as written
    QStringList columns;              // the list's columns, named beside unmatched placeholders
    QList<EmptyField> empty;          // fields the message uses that are empty in some rows
    int duplicateRows = 0;            // rows whose address came earlier in the list
    QStringList duplicateAddresses;   // each repeated address once, as first repeated
    int packRecipients = 0;           // recipients of the largest BCC copy when above the limit; else 0
    int recipientLimit = 0;
    QStringList subjectErrors;   // mistakes of the templates, described: the run cannot go
    QStringList bodyErrors;
    QStringList patternErrors;     // of the attachments' file name pattern
    int missingFileRows = 0;       // rows naming a file that cannot be read
    QStringList missingFiles;      // "address: file (why)", the first ten
    int invalidCcRows = 0;         // rows with a Cc that is no valid address
    QStringList invalidCc;         // "address: Cc", the first three
    int ccOverLimitRows = 0;       // rows whose To and Cc are more than the account takes
    QStringList ccOverLimit;       // their addresses, the first three
    QStringList remotePictures;    // pictures the body shows from the internet
    QStringList missingPictures;   // local pictures that cannot be read
    QString assumedCharset;        // the charset 8-bit text was read in where the message names none
    qint64 sizeLimit = 0;
    int copies = 0;                        // the copies the run makes: one per row, or per BCC pack
    int oversizeCopies = 0;                // copies that would be larger than sizeLimit
    QStringList oversize;                  // "address (12.5 MB)" or the BCC copy named, the first ten
    bool stopped = false;                  // the user stopped the check: nothing is known about the rest
    QList<host::Suppression> suppressed;   // addresses the run leaves out: on the suppression list
    bool noUnsubscribeLink = false;        // the copies offer a way out, the message's text none

    bool isEmpty() const;
    // A template has mistakes: nothing may be sent, only Back is offered.
    bool blocked() const { return !subjectErrors.isEmpty() || !bodyErrors.isEmpty() || !patternErrors.isEmpty(); }
    // One paragraph per finding: what is wrong, which names or addresses, what to do.
    QString text() const;
    // "ann@example.org (unsubscribed, 2026-12-01)": the suppressed addresses (the first 100), one a line.
    QString suppressedText() const;
};

// How far a check has come: rows done of all; returns false when the user stops it.
using CheckProgress = std::function<bool(int done, int total)>;

// copies: the run's copies as they will be built, for what only they know (the templates'
// mistakes, each row's files, Cc addresses, pictures and size); null: the texts alone. Opens
// every row's files: on a worker thread where a window waits, reporting to `progress`.
PreSendFindings checkBeforeSending(const PlannedRun &run, const RowCopy *copies = nullptr,
                                   const CheckProgress &progress = {});

// The list with each address once, in its first row; letter case and outer spaces do not count.
SendList withoutDuplicates(const SendList &list);

}   // namespace sending
