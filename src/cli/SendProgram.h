#pragma once

#include "MailingSession.h"
#include "Recipients.h"
#include "host/Result.h"
#include "sending/SendRequest.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <mutex>

// corvane-send: one mailing from the command line, on the same store, runs, settings and
// delivery as the sending dialog.
namespace cli {

enum ExitCode : int {
    AllSent = 0,      // every copy delivered
    SomeFailed = 1,   // some rows refused, in doubt or not sent because delivery failed
    UsageError = 2,   // wrong options or input: nothing was sent
    Stopped = 3,      // interrupted: the run can be continued
    Deferred = 4,     // the rest delivered, some copies wait in the Outbox for a later attempt
};

struct SendOptions {
    bool help = false;
    QString storeRoot;    // empty: the host's
    QString configRoot;   // empty: the user's configuration folder

    QString message;   // the .eml file
    QString draft;     // or the subject of a draft of the store
    bool hasSource = false;
    RecipientSource source;
    FieldChoice fields;
    sending::SendRequest::Mode mode = sending::SendRequest::Mode::Merged;
    int pack = 0;
    QString to;
    sending::RowExtras extras;     // files and Cc per row; the folder is the source's
    QString dryRun;                // folder the copies are written to instead of sent
    int limit = 0;                 // 0: every row
    QString test;                  // address that gets row 1's copy only
    bool oncePerAddress = false;   // a repeated address gets one copy, of its first row
    bool unsubscribe = true;       // copies for one recipient offer a way out (List-Unsubscribe)
    QString unsubscribeAddress;    // where requests by mail go; empty: the sender's
    QString unsubscribePage;       // an https address with {token} and #Field#, for one-click
    bool yes = false;

    bool listRuns = false;
    QString continueRun;
    bool withInDoubt = false;
    QString resultsRun;
    QString resultsFile;

    // The account: each of these runs alone (with --config).
    bool setup = false;
    bool signIn = false;
    bool signOut = false;
    bool checkAccount = false;
    int passwordFd = -1;   // the SMTP password is read from this file descriptor; -1: not

    bool accountCommand() const { return setup || signIn || signOut || checkAccount; }
    QString deleteRun;
    bool deliver = false;        // deliver what waits in the Outbox
    bool inDoubt = false;        // list the copies in doubt, or with an action:
    QString inDoubtAction;       // "send" or "discard"
    QStringList inDoubtCopies;   // the copies it acts on

    bool readReplies = false;          // read the inbox once for bounces, unsubscribe requests, complaints
    bool suppressed = false;           // list the suppression list, or with an action:
    QString suppressedAction;          // "add", "remove", "import" or "export"
    QStringList suppressedArguments;   // the addresses, or the file
};

// The arguments after the program's name; the error says which option is wrong and how.
mm::Result<SendOptions> parseSendOptions(const QStringList &arguments);
QString sendHelpText();

// Where the program writes: results on stdout, messages on stderr, and on a terminal one
// progress line on stderr that is rewritten in place. Safe from any thread.
class Console
{
public:
    Console(std::FILE *out, std::FILE *err, bool terminal) : m_out(out), m_err(err), m_terminal(terminal) {}
    bool terminal() const { return m_terminal; }
    void line(const QString &text);
    void error(const QString &text);
    // On a terminal the line is rewritten in place; otherwise it is printed as a line of its own.
    void progress(const QString &text);

private:
    void endProgressLine();

    std::FILE *m_out;
    std::FILE *m_err;
    bool m_terminal;
    std::mutex m_mutex;
    bool m_progressShown = false;
};

// Runs what the options ask for with the given settings (the host's, or a test's). `interrupts`
// counts the SIGINTs received: the first stops the run after the copy in hand, the second ends
// waiting for the copies already queued (they stay in the Outbox).
int runSend(const SendOptions &options, const SessionSettings &settings, Console &console,
            const std::atomic<int> &interrupts);

}   // namespace cli
