/*
 * Reads the command line of corvane-send into a SendOptions value and holds its help text.
 * parseSendOptions gives the words to QCommandLineParser and then asks for the commands in a fixed
 * order, returning as soon as one is found and its own arguments are checked. What remains after
 * them is a new mailing, whose message, source, fields, mode and extras are checked in turn, the
 * later checks relying on values stored by the earlier ones. A wrong combination comes back as a
 * ResultError with a sentence for the user. The help text also feeds parseError, which looks there
 * for the option probably meant.
 */
#include "SendProgram.h"

#include "MessageHints.h"
#include "contacts/IsValidEmail.h"

#include <QCommandLineParser>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace cli {
namespace {

// `option` is the name without dashes, used only for the message. toInt also fails on an empty
// text and on a number too large for an int, so those are refused with the same sentence as "0",
// "-5" or "ten".
mm::Result<int> positiveNumber(const QString &option, const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1)
        return mm::ResultError{u"--%1 takes a whole number of at least 1, not \"%2\"."_s.arg(option, text)};
    return value;
}

// Checks a copy of its own and returns that copy, so callers go on with the result and not with
// the text they passed. A long wrong value is shortened in the message.
mm::Result<QString> address(const QString &option, const QString &text)
{
    QString checked = text;
    if (!contacts::IsValidEmail(checked))
        return mm::ResultError{u"--%1 takes an e-mail address; \"%2\" is not one."_s.arg(option, shortened(text))};
    return checked;
}

// The parser's complaint, with the option that was probably meant.
QString parseError(const QCommandLineParser &parser)
{
    // The parser's own sentence may lack its full stop, which is added so that the suggestion can
    // follow as a new sentence.
    QString text = parser.errorText();
    if (!text.endsWith(u'.'))
        text += u'.';
    // Empty when the complaint is about something else, such as an option without its value; then
    // there is no name to compare and the complaint stands alone.
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return text;
    // The names are taken from the help text, so there is no second list to keep up: an option can
    // be suggested once the help writes it with two dashes in small letters. Names the help
    // mentions repeatedly are in the list repeatedly. The expression is static, so it is built
    // once.
    static const QRegularExpression option(u"--([a-z][a-z-]*)"_s);
    QStringList known;
    for (const QRegularExpressionMatch &match : option.globalMatch(sendHelpText()))
        known.append(match.captured(1));
    // Only the first unknown option is compared, and if nothing is close enough the user is sent
    // to --help instead.
    const QString meant = closestOption(unknown.first(), known);
    return text
        + (meant.isEmpty() ? u" corvane-send --help lists the options."_s : u" Did you mean --%1?"_s.arg(meant));
}

}   // namespace

// A raw string: line breaks and quotes stand as written, and it ends at the first closing
// parenthesis directly followed by a double quote, so that pair must not occur in the text.
// parseError reads option names from here, so an option added to the parser belongs here as well,
// or it will not be suggested.
QString sendHelpText()
{
    return uR"(Usage: corvane-send --message FILE.eml | --draft SUBJECT  RECIPIENTS [options]
       corvane-send --list-runs | --continue RUN | --results RUN FILE.csv | --delete-run RUN
       corvane-send --deliver | --in-doubt [send|discard COPY...]
       corvane-send --read-replies | --suppressed [add|remove ADDRESS... | import|export FILE.csv]

Sends one mailing without a window, through the same store, runs, settings and delivery as
the mass mail dialog: identity, transport, connections and limits come from the host's
settings (Tools > Settings). Each mailing is a run in the store: it can be continued, and its
results written as CSV. A list may have any number of rows: it is read into the run a batch
at a time and sent from there.

Message:
  --message FILE.eml      the message to send; "#Field#" placeholders are merged per row
  --draft SUBJECT         or the draft of the store with this subject (saved in corvane)

Recipients (one of):
  --csv FILE              a delimited text file whose first line names the fields
    --separator TEXT      the field separator (default ","); {TAB} stands for a tab
  --addresses FILE        a text file of addresses, one per line
  --contacts FOLDER       a contact folder of the store, e.g. "Customers/Europe"
  --sheet FILE            a workbook (.xls, .xlsx, .ods) or an Access database (.mdb)
    --table NAME          its sheet or table (needed when it holds more than one)
  --email-field NAME      the field holding the address (default: the one named so)
  --fields A,B            the merge fields (default: every other field)

Per row (merged mode):
  --attach-field NAME     attach the files this field names (";" between them; relative
                          names start in the recipients file's folder)
  --attach PATTERN        attach the file this name gives for each row, e.g.
                          'invoices/#CustomerId#.pdf'
  --cc-field NAME         put the addresses of this field in Cc of the row's copy

How:
  --mode MODE             separately, merged (default) or bcc
  --pack N --to ADDRESS   bcc: N addresses in BCC per copy, ADDRESS in To
  --limit N               send to the first N rows only
  --test ADDRESS          send row 1's copy to ADDRESS only (no run is kept)
  --dry-run DIR           write every copy to DIR as a .eml file with its .rcpt
                          envelope; nothing is sent
  --once-per-address      a repeated address gets one copy, of its first row (as the
                          dialog's "Send once to each address")
  --no-unsubscribe        the copies offer no way out (by default every copy for one
                          recipient carries List-Unsubscribe with the row's own token; BCC
                          copies never do); "#Unsubscribe#" in the body is then left out
  --unsubscribe-address ADDRESS  where unsubscribe requests by mail go (default: the sender)
  --unsubscribe-page URL  also your own unsubscribe page, one click (RFC 8058): an https
                          address in which {token} is the row's token and #Field# its value,
                          e.g. 'https://example.org/leave?t={token}&m=#EMail#'; the addresses
                          it collects go in with --suppressed import
  --yes                   send even when the check finds something

Runs:
  --list-runs             the runs of the store, newest first
  --continue RUN          send the rows of RUN that got no copy yet (with --limit N: the
                          next N of them), and wait for its copies in the Outbox
    --with-in-doubt       and the rows whose copy may or may not have arrived
  --results RUN FILE.csv  write each row's state and the server's reply
  --delete-run RUN        remove the run and its rows from the store

Outbox:
  --deliver               deliver what waits in the Outbox (for cron), then say what
                          became of it
  --in-doubt              list the copies in doubt: run, row, address, Message-ID, why, since
  --in-doubt send COPY... send these copies in doubt again (they may arrive twice)
  --in-doubt discard COPY...  remove these copies in doubt; their rows stay in doubt

Replies and the suppression list:
  --read-replies          read the inbox once (the settings' IMAP account or Maildir folder,
                          only what is new since the last read): bounces, unsubscribe requests
                          and complaints change their rows in the runs and put the addresses
                          on the suppression list; nothing is deleted
  --suppressed            list the suppression list: address, why, since when, run, words
  --suppressed add ADDRESS...     add addresses by hand
  --suppressed remove ADDRESS...  take addresses off the list
  --suppressed import FILE.csv    add the addresses of a CSV file (an export, or any file with
                          an Address or E-mail column, or one address a line), or of the CSV
                          an https:// address returns (what your unsubscribe page collected:
                          added as unsubscribed)
  --suppressed export FILE.csv    write the list as CSV
  Every run leaves the addresses of the suppression list out; Results show them as
  "suppressed".

Account:
  --setup                 ask for the e-mail address, find its server, sign in or take
                          the password into the desktop keyring, and write the settings
  --sign-in               sign in with the provider the settings name (SignIn): through
                          the browser, or with a code on another device over SSH
  --sign-out              remove the sign-in from the desktop keyring
  --check-account         connect to the server, say what it offers and sign in; nothing
                          is sent
  --password-fd N         read the SMTP password from file descriptor N (up to the first
                          line end), e.g. 3<secret-file or a pipe; with --read-replies, the
                          password of the inbox's IMAP account

Settings:
  --store DIR             the mail store (default: the host's)
  --config DIR            the configuration folder (default: $XDG_CONFIG_HOME)
  The settings are the host's (Tools > Settings), in $XDG_CONFIG_HOME/Corvane/Corvane.ini,
  section [Host]: Transport, IdentityName, IdentityAddress, SmtpUser, SignIn, OAuthClientId,
  OAuthClientSecret, OAuthTenant, OAuthAuthorizationUrl, OAuthTokenUrl, OAuthDeviceUrl,
  OAuthScopes, Connections, MessagesPerMinute, MessagesPerHour, MessagesPerDay,
  RecipientsPerMessage, PauseSeconds, StoreRoot, SyncToDisk; the inbox: InboxImapHost,
  InboxImapPort, InboxImapSecurity, InboxImapUser, InboxImapFolder, InboxMaildir,
  InboxMoveTo, InboxIntervalMinutes, SoftBouncesToSuppress. A mailing needs IdentityAddress.
  The SMTP password is read from --password-fd, else the environment variable
  CORVANE_SMTP_PASSWORD, else the desktop keyring; it is never taken on the command line.
  A sign-in (SignIn set) is kept in the desktop keyring only.

Exit status: 0 every copy delivered; 1 some rows refused, in doubt or not sent (see
--results); 2 wrong options or input, nothing sent; 3 interrupted (Ctrl-C), the run can be
continued; 4 the others delivered, some copies wait in the Outbox for a later attempt (the
first reason is printed). A first Ctrl-C stops after the copy in hand and waits for the copies
queued; a second one stops waiting, leaving them in the Outbox.

Examples:
  corvane-send --message offer.eml --csv customers.csv --dry-run /tmp/preview
  corvane-send --message offer.eml --csv customers.csv --test me@example.org
  corvane-send --message offer.eml --csv customers.csv --separator ";" --email-field Mail --fields Name,City
  corvane-send --message news.eml --contacts Customers/Europe --mode bcc --pack 50 --to news@example.org
  corvane-send --message news.eml --addresses list.txt --mode separately --limit 100
  corvane-send --message offer.eml --sheet customers.xlsx --table Europe
  corvane-send --message invoice.eml --csv customers.csv --attach 'invoices/#CustomerId#.pdf' --cc-field Manager
  corvane-send --draft "Spring news for #Name#" --csv customers.csv
  corvane-send --setup
  corvane-send --check-account
  corvane-send --list-runs
  corvane-send --continue 20250301-101500-123-1a2b
  corvane-send --results 20250301-101500-123-1a2b results.csv
  corvane-send --read-replies
  corvane-send --suppressed import unsubscribed.csv
)"_s;
}

// The order of the commands below is part of the behaviour: the first one that applies decides
// what is returned, and options it does not check are simply not looked at. New commands therefore
// need their place chosen with care.
mm::Result<SendOptions> parseSendOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-list-runs" mean the same as "--list-runs"; by default Qt would read a single dash as
    // a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The value name is what makes Qt expect a value after the option. The description stays empty
    // because the help is written by hand in sendHelpText.
    const auto valued = [](const QString &name) { return QCommandLineOption(name, QString(), u"value"_s); };
    const QCommandLineOption help(QStringList{u"help"_s, u"h"_s});
    const QCommandLineOption draft = valued(u"draft"_s);
    const QCommandLineOption message = valued(u"message"_s), csv = valued(u"csv"_s), separator = valued(u"separator"_s),
                             addresses = valued(u"addresses"_s), contactsFolder = valued(u"contacts"_s),
                             sheet = valued(u"sheet"_s), table = valued(u"table"_s),
                             emailField = valued(u"email-field"_s), fields = valued(u"fields"_s),
                             mode = valued(u"mode"_s), pack = valued(u"pack"_s), to = valued(u"to"_s),
                             dryRun = valued(u"dry-run"_s), limit = valued(u"limit"_s), test = valued(u"test"_s),
                             continueRun = valued(u"continue"_s), results = valued(u"results"_s),
                             store = valued(u"store"_s), config = valued(u"config"_s),
                             passwordFd = valued(u"password-fd"_s), attachField = valued(u"attach-field"_s),
                             attach = valued(u"attach"_s), ccField = valued(u"cc-field"_s),
                             deleteRun = valued(u"delete-run"_s), unsubscribeAddress = valued(u"unsubscribe-address"_s),
                             unsubscribePage = valued(u"unsubscribe-page"_s);
    const QCommandLineOption yes(u"yes"_s), listRuns(u"list-runs"_s), withInDoubt(u"with-in-doubt"_s),
        oncePerAddress(u"once-per-address"_s), deliver(u"deliver"_s), inDoubt(u"in-doubt"_s),
        readReplies(u"read-replies"_s), suppressed(u"suppressed"_s), noUnsubscribe(u"no-unsubscribe"_s);
    const QCommandLineOption setup(u"setup"_s), signIn(u"sign-in"_s), signOut(u"sign-out"_s),
        checkAccount(u"check-account"_s);
    // An option takes effect only once it is added here; one that is declared but not added would
    // be reported as unknown.
    parser.addOptions({setup, signIn, signOut, checkAccount, passwordFd});
    parser.addOptions({draft, deleteRun, deliver, inDoubt, oncePerAddress, readReplies, suppressed});
    parser.addOptions({noUnsubscribe, unsubscribeAddress, unsubscribePage});
    parser.addOptions({help,   message, csv,  separator, addresses,   contactsFolder, sheet,  table,       emailField,
                       fields, mode,    pack, to,        dryRun,      limit,          test,   continueRun, results,
                       store,  config,  yes,  listRuns,  withInDoubt, attachField,    attach, ccField});
    // parse leaves errors to the caller, unlike process, which would end the program itself. It
    // takes the first entry for the program's name, so one is put in front of the arguments.
    if (!parser.parse(QStringList{u"corvane-send"_s} + arguments))
        return mm::ResultError{parseError(parser)};

    SendOptions options;
    options.help = parser.isSet(help);
    // Comes before all checks, so --help works beside options that would be refused; only what the
    // parser itself rejects goes first.
    if (options.help)
        return options;
    // The store, the configuration folder and the password descriptor are read before any command
    // is told apart, as they can go with several of them. value gives an empty string for an
    // option not given.
    options.storeRoot = parser.value(store);
    options.configRoot = parser.value(config);
    // Descriptor 0 is allowed, unlike in positiveNumber, so standard input can carry the password.
    // When the option is absent, passwordFd keeps its initial value.
    if (parser.isSet(passwordFd)) {
        bool ok = false;
        options.passwordFd = parser.value(passwordFd).toInt(&ok);
        if (!ok || options.passwordFd < 0)
            return mm::ResultError{u"--password-fd takes the number of an open file descriptor, not \"%1\"."_s.arg(
                parser.value(passwordFd))};
    }
    options.setup = parser.isSet(setup);
    options.signIn = parser.isSet(signIn);
    options.signOut = parser.isSet(signOut);
    options.checkAccount = parser.isSet(checkAccount);
    // Each flag counts as 0 or 1, so a sum above 1 means that two or more were given together.
    if (int(options.setup) + int(options.signIn) + int(options.signOut) + int(options.checkAccount) > 1)
        return mm::ResultError{u"--setup, --sign-in, --sign-out and --check-account each run alone."_s};
    if (options.accountCommand()) {
        // Words without an option, --message and --draft show that a mailing was meant, so the
        // command is refused instead of leaving that mailing out silently.
        if (!parser.positionalArguments().isEmpty() || parser.isSet(message) || parser.isSet(draft))
            return mm::ResultError{u"--setup, --sign-in, --sign-out and --check-account take no mailing."_s};
        return options;
    }
    // From here on the flags of several commands are filled in before the first of them is acted
    // on, so an early return can already carry values of the others.
    options.listRuns = parser.isSet(listRuns);
    options.continueRun = parser.value(continueRun);
    options.withInDoubt = parser.isSet(withInDoubt);
    const QStringList positional = parser.positionalArguments();
    options.deleteRun = parser.value(deleteRun);
    options.deliver = parser.isSet(deliver);
    options.readReplies = parser.isSet(readReplies);
    options.suppressed = parser.isSet(suppressed);
    // Stands before --suppressed, and so it is the place where giving both is refused.
    if (options.readReplies) {
        if (!positional.isEmpty() || parser.isSet(message) || parser.isSet(draft) || options.suppressed)
            return mm::ResultError{u"--read-replies runs alone (with --store, --config, --password-fd)."_s};
        return options;
    }
    if (options.suppressed) {
        if (!positional.isEmpty()) {
            options.suppressedAction = positional.first();
            options.suppressedArguments = positional.mid(1);
            // These two tell how many arguments fit: add and remove take one or more, import and
            // export exactly one file. Within this block the name `addresses` hides the option
            // declared above.
            const bool addresses = options.suppressedAction == u"add"_s || options.suppressedAction == u"remove"_s;
            const bool file = options.suppressedAction == u"import"_s || options.suppressedAction == u"export"_s;
            if ((!addresses && !file) || options.suppressedArguments.isEmpty()
                || (file && options.suppressedArguments.size() != 1))
                return mm::ResultError{u"--suppressed alone lists the suppression list; --suppressed add ADDRESS..., "
                                       "--suppressed remove ADDRESS..., --suppressed import FILE.csv or "
                                       "--suppressed export FILE.csv change or write it."_s};
        }
        return options;
    }
    options.inDoubt = parser.isSet(inDoubt);
    // Works like --suppressed: no words list the copies, while send and discard need at least one
    // copy named, so that neither can act on all copies by omission.
    if (options.inDoubt) {
        if (!positional.isEmpty()) {
            options.inDoubtAction = positional.first();
            options.inDoubtCopies = positional.mid(1);
            if ((options.inDoubtAction != u"send"_s && options.inDoubtAction != u"discard"_s)
                || options.inDoubtCopies.isEmpty())
                return mm::ResultError{u"--in-doubt alone lists the copies in doubt; --in-doubt send COPY... or "
                                       "--in-doubt discard COPY... acts on the copies it names."_s};
        }
        return options;
    }
    // Neither takes further words: --delete-run has its run as the option's own value, and
    // --deliver has none.
    if (!options.deleteRun.isEmpty() || options.deliver) {
        if (!positional.isEmpty())
            return mm::ResultError{
                u"\"%1\" is not an option; every value follows its option."_s.arg(positional.first())};
        return options;
    }
    // The parser gives an option one value only. In "--results RUN out.csv" RUN is that value, and
    // out.csv is left as the single positional word, which is why exactly one is required.
    if (parser.isSet(results)) {
        if (positional.size() != 1)
            return mm::ResultError{u"--results takes a run and the CSV file to write: --results RUN FILE.csv."_s};
        options.resultsRun = parser.value(results);
        options.resultsFile = positional.first();
        return options;
    }
    // No command from here on takes loose words, so one left over is mostly a value torn off by a
    // space: "--fields Name, City" without quotes leaves "City" here.
    if (!positional.isEmpty())
        return mm::ResultError{u"\"%1\" is not an option; every value follows its option."_s.arg(positional.first())};
    // Read here because the return for a continued run comes before the mailing's own --limit
    // further down; the same check applies in both places.
    if (!options.continueRun.isEmpty() && parser.isSet(limit)) {   // the next N rows of the run
        const auto rows = positiveNumber(u"limit"_s, parser.value(limit));
        if (!rows)
            return mm::ResultError{rows.error()};
        options.limit = rows.value();
    }
    if (options.listRuns || !options.continueRun.isEmpty())
        return options;

    // A new mailing.
    options.message = parser.value(message);
    options.draft = parser.value(draft);
    // Equal when both are empty or both are filled, so one comparison refuses no message as well
    // as two.
    if (options.message.isEmpty() == options.draft.isEmpty())
        return mm::ResultError{
            u"Name the message to send: --message FILE.eml, or --draft SUBJECT for a draft of the store."_s};
    // Counts the source options given. The lambda overwrites options.source each time, but that
    // does no harm, as anything other than exactly one is refused right after.
    int sources = 0;
    const auto source = [&](const QCommandLineOption &option, RecipientSource::Kind kind) {
        if (!parser.isSet(option))
            return;
        ++sources;
        options.source.kind = kind;
        options.source.path = parser.value(option);
    };
    source(csv, RecipientSource::Kind::Csv);
    source(addresses, RecipientSource::Kind::Addresses);
    source(contactsFolder, RecipientSource::Kind::Contacts);
    source(sheet, RecipientSource::Kind::Table);
    if (sources != 1)
        return mm::ResultError{u"Name the recipients with one of --csv, --addresses, --contacts or --sheet."_s};
    options.hasSource = true;
    // Without the option the default separator of RecipientSource, a comma, stays in place.
    if (parser.isSet(separator)) {
        options.source.separator = parser.value(separator);
        // Matches the two characters backslash and t as typed in a shell, and turns them into the
        // form that the separator box and the readers know for a tab.
        if (options.source.separator == u"\\t"_s)
            options.source.separator = u"{TAB}"_s;
    }
    // Stored for any kind of source, though only a workbook or a database makes use of it. Empty
    // is allowed and means the only table there is.
    options.source.table = parser.value(table);
    // Field names are trimmed, as the readers trim them: "Name, City" names two fields.
    options.fields.emailField = parser.value(emailField).trimmed();
    // Empty parts are dropped, so "Name,, City" gives Name and City. If nothing is left, the list
    // stays empty, which chooseFields takes as every field.
    if (parser.isSet(fields)) {
        for (const QString &name : parser.value(fields).split(u',', Qt::SkipEmptyParts)) {
            if (!name.trimmed().isEmpty())
                options.fields.mergeFields.append(name.trimmed());
        }
    }

    // No --mode and an empty one both mean merged. The names are compared exactly, so "BCC" is
    // refused.
    const QString modeText = parser.value(mode);
    if (modeText.isEmpty() || modeText == u"merged"_s)
        options.mode = sending::SendRequest::Mode::Merged;
    else if (modeText == u"separately"_s)
        options.mode = sending::SendRequest::Mode::Separately;
    else if (modeText == u"bcc"_s)
        options.mode = sending::SendRequest::Mode::BccPacks;
    else
        return mm::ResultError{u"--mode takes separately, merged or bcc, not \"%1\"."_s.arg(modeText)};
    // Both options are required together: without a pack size the copies cannot be divided, and
    // without --to the copy would have no address in To.
    if (options.mode == sending::SendRequest::Mode::BccPacks) {
        if (!parser.isSet(pack) || !parser.isSet(to))
            return mm::ResultError{
                u"--mode bcc needs --pack N (addresses per copy) and --to ADDRESS (the copy's To)."_s};
        const auto packSize = positiveNumber(u"pack"_s, parser.value(pack));
        if (!packSize)
            return mm::ResultError{packSize.error()};
        const auto own = address(u"to"_s, parser.value(to));
        if (!own)
            return mm::ResultError{own.error()};
        options.pack = packSize.value();
        // pack and to are stored only in this branch; for the other modes they keep their initial
        // values.
        options.to = own.value();
    } else if (parser.isSet(pack) || parser.isSet(to)) {
        // Refused instead of ignored: someone who forgot --mode bcc would otherwise send a copy to
        // each recipient under the default mode.
        return mm::ResultError{u"--pack and --to belong to --mode bcc."_s};
    }
    options.unsubscribe = !parser.isSet(noUnsubscribe);
    options.unsubscribeAddress = parser.value(unsubscribeAddress).trimmed();
    options.unsubscribePage = parser.value(unsubscribePage).trimmed();
    // Asks whether the options were given, not whether their values are filled, so even an empty
    // --unsubscribe-page contradicts --no-unsubscribe.
    if (!options.unsubscribe && (parser.isSet(unsubscribeAddress) || parser.isSet(unsubscribePage)))
        return mm::ResultError{u"--unsubscribe-address and --unsubscribe-page set the way out --no-unsubscribe "
                               "leaves out: give one or the other."_s};
    options.extras.attachField = parser.value(attachField);
    options.extras.attachPattern = parser.value(attach);
    options.extras.ccField = parser.value(ccField);
    // True when files are to be attached per row or a Cc field is named; the three checks below
    // apply only then.
    const bool extras = options.extras.attaches() || !options.extras.ccField.isEmpty();
    // These options give each row's copy its own files or Cc, which only makes sense when every
    // row has a copy merged for it. The mode has to be settled by now, and so does the source for
    // the next check.
    if (extras && options.mode != sending::SendRequest::Mode::Merged)
        return mm::ResultError{u"--attach-field, --attach and --cc-field belong to --mode merged."_s};
    // Addresses and contact folders come with fixed columns, so only a CSV file or a table can
    // bring fields of the user's own for this.
    if (extras && options.source.kind != RecipientSource::Kind::Csv
        && options.source.kind != RecipientSource::Kind::Table)
        return mm::ResultError{u"--attach-field, --attach and --cc-field take their values from --csv or --sheet."_s};
    // With "--fields Name --cc-field Manager" the merge fields become Name and Manager, as the Cc
    // value would otherwise not come with the row. An empty list must be left alone: it means
    // every field, and adding Manager would narrow it to that one.
    if (extras && !options.fields.mergeFields.isEmpty()) {   // the fields they name come along
        for (const QString &field : {options.extras.attachField, options.extras.ccField}) {
            // The check for a name already there keeps a field from becoming two columns, for
            // instance when --attach-field and --cc-field name the same one.
            if (!field.isEmpty() && !options.fields.mergeFields.contains(field))
                options.fields.mergeFields.append(field);
        }
    }
    // The limit of a new mailing; a continued run has returned above with its own. Without the
    // option the initial value stays, as 0 cannot be asked for explicitly.
    if (parser.isSet(limit)) {
        const auto rows = positiveNumber(u"limit"_s, parser.value(limit));
        if (!rows)
            return mm::ResultError{rows.error()};
        options.limit = rows.value();
    }
    // Checked while parsing, so a mistyped test address is told before any source is opened.
    if (parser.isSet(test)) {
        const auto testAddress = address(u"test"_s, parser.value(test));
        if (!testAddress)
            return mm::ResultError{testAddress.error()};
        options.test = testAddress.value();
    }
    // Empty when not given; the folder is not looked at here.
    options.dryRun = parser.value(dryRun);
    options.yes = parser.isSet(yes);
    options.oncePerAddress = parser.isSet(oncePerAddress);
    return options;
}

}   // namespace cli
