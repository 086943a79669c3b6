// GMime first: its GLib headers use names that Qt defines as macros (signals, slots).
#include <gmime/gmime.h>

#include "host/local/GMimeSupport.h"

#include "Recognizer.h"

#include "UnsubscribeToken.h"
#include "host/local/HtmlText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <memory>

using namespace Qt::StringLiterals;

namespace inbox {

namespace {

using host::local::gmime::GChars;
using host::local::gmime::GRef;

// Header fields as "name: value" lines, as in delivery-status and feedback-report parts and
// in returned headers: one group per blank-line-separated block, names in lower case,
// continuation lines joined.
using Fields = QHash<QString, QString>;

// Walks the lines once and remembers the last field name, so that an indented line can be joined
// to its field. Several blank lines in a row open one new group, and an empty last group is
// dropped: no group in the result is empty, and blank text gives an empty list.
QList<Fields> fieldGroups(const QString &text)
{
    QList<Fields> groups{Fields{}};
    QString name;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.endsWith(u'\r') ? rawLine.chopped(1) : rawLine;
        if (line.trimmed().isEmpty()) {
            if (!groups.last().isEmpty())
                groups.append(Fields{});
            name.clear();
            continue;
        }
        if ((line.startsWith(u' ') || line.startsWith(u'\t')) && !name.isEmpty()) {
            groups.last()[name] += u' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        // A line without a colon, or with nothing before it, is no field and is passed over.
        if (colon <= 0)
            continue;
        name = line.first(colon).trimmed().toLower();
        if (!groups.last().contains(name))   // the first of repeated fields counts
            groups.last().insert(name, line.sliced(colon + 1).trimmed());
    }
    if (groups.last().isEmpty())
        groups.removeLast();
    return groups;
}

QString bareAddress(QString value)
{
    value = value.trimmed();
    if (value.startsWith(u'<') && value.endsWith(u'>'))
        value = value.sliced(1, value.size() - 2);
    return value.trimmed().toLower();
}

// "rfc822; ann@example.org" → "ann@example.org"; "smtp; 550 ..." → "550 ...".
QString afterType(const QString &value)
{
    const qsizetype semicolon = value.indexOf(u';');
    return (semicolon < 0 ? value : value.sliced(semicolon + 1)).trimmed();
}

QString collapsed(const QString &text)
{
    return text.simplified();
}

// Gives the ids without their angle brackets: "<a@x> <b@y>" yields "a@x" and "b@y". Text in
// brackets without an @ is passed over.
QStringList messageIdsIn(const QString &value)
{
    static const QRegularExpression id(u"<([^<>\\s]+@[^<>\\s]+)>"_s);
    QStringList ids;
    for (const QRegularExpressionMatch &match : id.globalMatch(value))
        ids.append(match.captured(1));
    return ids;
}

const QRegularExpression &addressPattern()
{
    static const QRegularExpression pattern(
        u"[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+"_s);
    return pattern;
}

const QRegularExpression &statusPattern()
{
    static const QRegularExpression pattern(u"(?<![0-9.])([245])\\.([0-9]{1,3})\\.([0-9]{1,3})(?![0-9])"_s);
    return pattern;
}

// Group 1 holds the three digits, whose first one lets isHard() tell a passing refusal (4) from a
// lasting one (5).
const QRegularExpression &smtpCodePattern()
{
    static const QRegularExpression pattern(u"(?<![0-9.#])([45][0-9][0-9])(?:[ -:]|$)"_s);
    return pattern;
}

// Whether a failed recipient's address is gone for good. A full mailbox, a message refused
// for its size or by a policy (blocked as spam, rate limits) says nothing against the
// address itself: soft, so only repeated ones count.
bool isHard(const QString &status, const QString &words, bool failedForGood)
{
    static const QRegularExpression soft(
        u"mailbox (is )?full|over ?quota|quota (exceeded|exceed)|exceeded (the )?storage|insufficient (system )?storage|out of storage|mailbox size limit|storage (space )?(is )?full|try again later|temporar"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hard(
        u"user unknown|unknown user|no such (user|mailbox|domain|recipient)|does not exist|doesn't exist|doesn't have an? .*account|not found|unrouteable|unroutable|invalid (recipient|address|mailbox)|recipient address rejected|address rejected|no mailbox|mailbox unavailable|account (has been )?disabled|domain name not found"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Signs of a passing trouble are tested first and beat all others: status "5.0.0" with the
    // words "mailbox full" is soft.
    if (status.startsWith(u'4') || status.startsWith(u"5.2.2") || soft.match(words).hasMatch())
        return false;
    // These 5.x codes speak of the message or a policy, so the words must blame the address:
    // "5.7.1" with "user unknown" is hard, with "message blocked" it is soft.
    if (status.startsWith(u"5.3.4") || status.startsWith(u"5.7.") || status.startsWith(u"5.4.7"))
        return hard.match(words).hasMatch();
    if (status.startsWith(u'5') || hard.match(words).hasMatch())
        return true;
    // Reached when neither the status nor the words decided. "450 Greylisted" without a status is
    // soft here even if failedForGood is true; that flag counts only when there is no SMTP code
    // either.
    const QRegularExpressionMatch code = smtpCodePattern().match(words);
    if (code.hasMatch())
        return code.captured(1).startsWith(u'5');
    return failedForGood;
}

// The text of a leaf part, decoded to Unicode; HTML as the reader sees it.
QString leafText(GMimeObject *object)
{
    // Containers have no text of their own; collect() deals with them before it comes here.
    if (!GMIME_IS_PART(object))
        return {};
    GMimeContentType *type = g_mime_object_get_content_type(object);
    QString text;
    if (GMIME_IS_TEXT_PART(object)) {
        // GMime converts a text part from its declared charset to UTF-8, which the raw route below
        // does not do.
        const GChars chars(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
        text = QString::fromUtf8(chars.get());
    } else {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
        if (!content)
            return {};
        // For parts GMime does not class as text, such as a delivery-status part. Writing the
        // content to a stream undoes its transfer encoding.
        const GRef<GMimeStream> stream(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, stream.get());
        // The byte array belongs to the stream, so the text is copied out of it while the stream
        // still lives.
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
        text = QString::fromUtf8(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
    }
    if (g_mime_content_type_is_type(type, "text", "html"))
        return host::local::htmlToPlainText(text);
    return text;
}

// Headers and body as one text, so that status fields or a token can be looked for in either.
QString serialized(GMimeObject *object)
{
    const GChars text(g_mime_object_to_string(object, nullptr));
    return QString::fromUtf8(text.get());
}

// The parts of a message that matter here, found without entering a returned message.
struct Parts {
    QStringList texts;               // human-readable text/* parts, in order
    QString deliveryStatus;          // message/delivery-status (or global-delivery-status)
    QString feedbackReport;          // message/feedback-report
    QList<Fields> returnedHeaders;   // of the returned copy: message/rfc822 or text/rfc822-headers
    QString returnedText;            // the returned copy as text, for its tokens
};

// Goes depth first through the multiparts and files each leaf under the field of Parts that fits
// its type. It does not descend into a message part, which keeps the text of a returned copy out
// of texts, where its addresses and numbers would be read as part of the explanation.
void collect(GMimeObject *object, Parts &parts)
{
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if (GMIME_IS_MULTIPART(object)) {
        const int count = g_mime_multipart_get_count(GMIME_MULTIPART(object));
        for (int i = 0; i < count; ++i)
            collect(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), parts);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (g_mime_content_type_is_type(type, "message", "delivery-status")
            || g_mime_content_type_is_type(type, "message", "global-delivery-status")) {
            // Parsed as a message by some versions: its "headers" are the status fields.
            parts.deliveryStatus += inner ? serialized(GMIME_OBJECT(inner)) : QString();
            return;
        }
        if (!inner)
            return;
        Fields fields;
        // Message-ID and the run are for takeReturned(), To is the fallback address in
        // feedbackReport(). The group is appended even when none of the three is there, and that
        // alone tells recognise() that a copy was attached and no inline quote need be searched.
        for (const char *name : {"Message-ID", "X-Corvane-Run", "To"}) {
            if (const char *value = g_mime_object_get_header(GMIME_OBJECT(inner), name))
                fields.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
        }
        parts.returnedHeaders.append(fields);
        parts.returnedText += serialized(GMIME_OBJECT(inner));
        return;
    }
    const QString text = leafText(object);
    // The same types again, for when GMime gives them as a plain leaf and not as a message part.
    if (g_mime_content_type_is_type(type, "message", "delivery-status")
        || g_mime_content_type_is_type(type, "message", "global-delivery-status")) {
        parts.deliveryStatus += text;
    } else if (g_mime_content_type_is_type(type, "message", "feedback-report")) {
        parts.feedbackReport += text;
    } else if (g_mime_content_type_is_type(type, "text", "rfc822-headers")
               || g_mime_content_type_is_type(type, "message", "rfc822-headers")) {
        // One part describes one copy, so just its first block of fields is taken; an empty part
        // adds none.
        parts.returnedHeaders += fieldGroups(text).mid(0, 1);
        parts.returnedText += text;
    } else if (g_mime_content_type_is_type(type, "text", "*")) {
        parts.texts.append(text);
    }
}

// The Message-ID, run and token of a returned copy (or of the headers it kept).
void takeReturned(const Parts &parts, Reply &reply)
{
    // The ids of all returned copies are gathered, but the first run id that is not empty wins. A
    // token already in the reply is kept.
    for (const Fields &fields : parts.returnedHeaders) {
        reply.messageIds += messageIdsIn(fields.value(u"message-id"_s));
        if (reply.runId.isEmpty())
            reply.runId = fields.value(u"x-corvane-run"_s).trimmed();
    }
    if (reply.token.isEmpty())
        reply.token = UnsubscribeToken::find(parts.returnedText);
}

// Where a plain-text bounce stops explaining and starts quoting the message it returns.
qsizetype quoteStart(const QString &text)
{
    static const QRegularExpression marker(
        u"^[ \\t>]*(-{2,}.*(copy of the message|original message|returned message|message headers|undelivered "
        u"message|transcript)|"
        "(original message headers|original message follows|below this line is a copy)|"
        "^(return-path|received|message-id|from|date|subject|to|mime-version):[ \\t]*\\S)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = marker.match(text);
    // The marker itself belongs to the quoted side, because it may be a header line that
    // recognise() wants to read. Without a marker the whole text is explanation and the quote is
    // empty.
    return match.hasMatch() ? match.capturedStart(0) : text.size();
}

bool isServerAddress(const QString &address)
{
    static const QRegularExpression server(
        u"^(mailer-daemon|postmaster|mail-daemon|mailerdaemon|no-?reply|microsoftexchange[0-9a-f]*)@"_s,
        QRegularExpression::CaseInsensitiveOption);
    return server.match(address).hasMatch();
}

// Returns the full code, such as "5.1.1", or an empty string, which isHard() takes as no status.
QString firstStatus(const QString &text)
{
    const QRegularExpressionMatch match = statusPattern().match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

// The line that carries the server's reply: the first with a status or SMTP code.
QString diagnosticLine(const QString &chunk)
{
    for (const QString &line : chunk.split(u'\n')) {
        if (statusPattern().match(line).hasMatch() || smtpCodePattern().match(line.trimmed()).hasMatch())
            return collapsed(line);
    }
    for (const QString &line : chunk.split(u'\n').mid(1)) {
        if (!collapsed(line).isEmpty())
            return collapsed(line);
    }
    return {};
}

// A bounce in a server's own words: the failed addresses and replies from its explaining text.
Reply plainBounce(const QString &explanation, const QSet<QString> &ours)
{
    // The kind set here by default is what the caller gets when the text neither tells of a
    // failure nor holds a code.
    Reply reply;
    static const QRegularExpression delayed(
        u"not yet been delivered|delivery attempts will continue|will (continue to )?(retry|try)|still trying|\\(delay\\)|delayed"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression permanent(
        u"permanent|could not be delivered|couldn't be delivered|undeliverable|failed|unable to deliver|cannot be reached|did not reach|wasn't delivered|was not delivered|not be delivered"_s,
        QRegularExpression::CaseInsensitiveOption);
    const bool failed = permanent.match(explanation).hasMatch();
    // Words of failure outweigh words of delay, since a final notice may also tell of earlier
    // retries. "Has not yet been delivered, delivery attempts will continue" has no failure phrase
    // and is a delay.
    if (!failed && delayed.match(explanation).hasMatch()) {
        reply.kind = ReplyKind::Delayed;
        return reply;
    }
    const bool hasCode = statusPattern().match(explanation).hasMatch()
        || smtpCodePattern().match(explanation).hasMatch();
    if (!failed && !hasCode)
        return reply;

    // Each failed address with the text from it to the next one.
    QList<std::pair<QString, qsizetype>> found;
    QSet<QString> seen;
    // An address mentioned again opens no new chunk: the second mention stays in the text of the
    // address before it. Comparing in lower case matches how addressesOf() fills the set of our
    // own addresses.
    for (const QRegularExpressionMatch &match : addressPattern().globalMatch(explanation)) {
        const QString address = match.captured(0).toLower();
        if (ours.contains(address) || isServerAddress(address) || seen.contains(address))
            continue;
        seen.insert(address);
        found.append({address, match.capturedStart(0)});
    }
    reply.kind = ReplyKind::Bounce;
    const QString overall = firstStatus(explanation);
    for (qsizetype i = 0; i < found.size(); ++i) {
        // With addresses at offsets 40 and 120 of a text of 200 characters, the chunks are 40 to
        // 120 and 120 to 200. This relies on found being in text order, which the search gives.
        const qsizetype end = i + 1 < found.size() ? found[i + 1].second : explanation.size();
        const QString chunk = explanation.sliced(found[i].second, end - found[i].second);
        ReplyRecipient recipient;
        recipient.address = found[i].first;
        // A recipient without a status in its chunk gets the first one of the whole text, for
        // servers that give one reason for several addresses.
        recipient.status = firstStatus(chunk).isEmpty() ? overall : firstStatus(chunk);
        recipient.diagnostic = diagnosticLine(chunk);
        if (recipient.diagnostic.isEmpty())
            recipient.diagnostic = diagnosticLine(explanation);
        // Judged by the chunk, not by the whole text, so that one recipient's full mailbox does
        // not make another's unknown address soft.
        recipient.hard = isHard(recipient.status, chunk, failed);
        reply.recipients.append(recipient);
    }
    // A bounce that names nobody still gets one recipient, with an empty address. The ids, run and
    // token that takeReturned() may add are then what is left to find the row by.
    if (reply.recipients.isEmpty()) {
        ReplyRecipient unnamed;
        unnamed.status = overall;
        unnamed.diagnostic = diagnosticLine(explanation);
        unnamed.hard = isHard(overall, explanation, failed);
        reply.recipients.append(unnamed);
    }
    return reply;
}

// A delivery status notification: the recipients whose action is "failed", or "delayed".
Reply statusReport(const QString &status)
{
    Reply reply;
    bool anyDelayed = false;
    const QList<Fields> groups = fieldGroups(status);
    // The block about the message as a whole has no action field and so drops out here like a
    // delivered recipient.
    for (const Fields &fields : groups) {
        const QString action = fields.value(u"action"_s).trimmed().toLower();
        if (action == u"delayed")
            anyDelayed = true;
        if (action != u"failed")
            continue;
        // The original recipient is the address the copy was sent to, while the final one may be
        // where it was forwarded. It is preferred if it holds an @, otherwise the final recipient
        // is used.
        const QString original = fields.value(u"original-recipient"_s);
        ReplyRecipient recipient;
        recipient.address = bareAddress(
            afterType(original.contains(u'@') ? original : fields.value(u"final-recipient"_s)));
        recipient.status = firstStatus(fields.value(u"status"_s));
        recipient.diagnostic = collapsed(afterType(fields.value(u"diagnostic-code"_s)));
        // The action already says "failed", so a recipient with no status, telling words or code
        // counts as hard.
        recipient.hard = isHard(recipient.status, recipient.diagnostic, true);
        reply.recipients.append(recipient);
    }
    // One failed recipient makes the report a bounce even if others are just delayed. A report
    // with neither, such as one of successful delivery, stays unrecognised.
    reply.kind = !reply.recipients.isEmpty() ? ReplyKind::Bounce
        : anyDelayed                         ? ReplyKind::Delayed
                                             : ReplyKind::Unrecognised;
    return reply;
}

// Reads the first block of the report and always yields one recipient for a complaint, though its
// address may be empty. Needs the returned headers in parts, so collect() must have run before.
Reply feedbackReport(const QString &report, const Parts &parts)
{
    Reply reply;
    const QList<Fields> groups = fieldGroups(report);
    const Fields fields = groups.value(0);
    // A "not-spam" report is the opposite of a complaint, so the reply goes back with its default
    // kind.
    if (fields.value(u"feedback-type"_s).trimmed().compare(u"not-spam"_s, Qt::CaseInsensitive) == 0)
        return reply;
    reply.kind = ReplyKind::Complaint;
    QString address = bareAddress(fields.value(u"original-rcpt-to"_s));
    // Reports may leave out the recipient; the first address in the returned copy's To field then
    // serves. If that has none either, the match is empty and so is the address.
    if (address.isEmpty() && !parts.returnedHeaders.isEmpty()) {
        const QRegularExpressionMatch to = addressPattern().match(parts.returnedHeaders.first().value(u"to"_s));
        address = to.captured(0).toLower();
    }
    ReplyRecipient recipient;
    recipient.address = address;
    recipient.diagnostic = collapsed(u"%1 %2"_s.arg(fields.value(u"feedback-type"_s), fields.value(u"user-agent"_s)));
    reply.recipients.append(recipient);
    return reply;
}

QString header(GMimeMessage *message, const char *name)
{
    const char *value = g_mime_object_get_header(GMIME_OBJECT(message), name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// A null list gives an empty set. Groups are skipped, and their members are not looked into.
QSet<QString> addressesOf(InternetAddressList *list)
{
    QSet<QString> addresses;
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            addresses.insert(
                QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))).toLower());
    }
    return addresses;
}

// One sign out of three is enough. worthParsing() passes an empty sender and name, so that there
// the subject alone decides.
bool looksLikeBounce(const QString &from, const QString &fromName, const QString &subject)
{
    static const QRegularExpression sender(u"^(mailer-daemon|postmaster|mail-daemon|mailerdaemon)@"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression senderName(u"mail delivery (system|subsystem)|mailer.daemon"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bounceSubject(
        u"undeliver|undelivered|delivery status notification|mail delivery fail|delivery fail|failure notice|returned mail|delivery has failed|could not be delivered|couldn't be delivered|non.?delivery|nondeliverable|mail system error|delivery problem|warning: message .* delayed"_s,
        QRegularExpression::CaseInsensitiveOption);
    return sender.match(from).hasMatch() || senderName.match(fromName).hasMatch()
        || bounceSubject.match(subject).hasMatch();
}

bool looksLikeAutoReply(const Fields &head, const QString &subject)
{
    const QString submitted = head.value(u"auto-submitted"_s).trimmed().toLower();
    // "Auto-Submitted: no" marks mail written by a person; other values, such as "auto-replied",
    // mean a program answered.
    if (!submitted.isEmpty() && !submitted.startsWith(u"no"))
        return true;
    for (const QString &name : {u"x-autoreply"_s, u"x-autorespond"_s, u"x-autoresponder"_s}) {
        // The mere presence of one of these fields counts, whatever its value.
        if (head.contains(name))
            return true;
    }
    if (head.value(u"precedence"_s).trimmed().compare(u"auto_reply"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Tied to the start of the subject: "Out of office: Ann" matches, while "Re: out of office" is
    // somebody's answer and does not.
    static const QRegularExpression away(
        u"^\\s*(auto(matic|matische)?[ -]?(reply|response|antwort|respuesta)|out of (the )?office|ooo\\b|abwesen|vacation|away from|on leave|absence|abwesenheit|r[ée]ponse automatique|risposta automatica)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return away.match(subject).hasMatch();
}

// Accepts a request whose subject has lost its token. "Re: AW: Unsubscribe" matches through the
// reply prefixes; "How to unsubscribe" and "Unsubscribed" do not.
bool isUnsubscribeSubject(const QString &subject)
{
    static const QRegularExpression request(u"^\\s*((re|aw|fwd?|wg)\\s*:\\s*)*unsubscribe\\b"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return request.match(subject).hasMatch();
}

// The message's own header fields, read without parsing the message.
Fields headFields(const QByteArray &bytes)
{
    // The header ends at the first blank line, in LF or CRLF form, whichever comes earlier. Both
    // are searched because a CRLF message can hold a bare "\n\n" further down in its body. With no
    // blank line at all the whole input is read as header.
    qsizetype end = bytes.indexOf("\n\n");
    const qsizetype crlfEnd = bytes.indexOf("\n\r\n");
    if (end < 0 || (crlfEnd >= 0 && crlfEnd < end))
        end = crlfEnd;
    return fieldGroups(QString::fromUtf8(end < 0 ? bytes : bytes.first(end))).value(0);
}

// Most mail in an inbox is none of what is recognised here, and its header fields say so:
// such a message costs no parsing. Looser than the checks after parsing, never stricter.
bool worthParsing(const Fields &head)
{
    const QString subject = head.value(u"subject"_s);
    static const QRegularExpression server(u"mailer-daemon|postmaster|mail-daemon|mailerdaemon|mail delivery"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    // A message refused here never reaches the checks in recognise(), so a sign added there needs
    // a match here too. The From field is searched raw, display name included, hence a pattern not
    // tied to the start.
    return subject.contains(u"=?"_s)   // encoded: judged once decoded
        || head.value(u"content-type"_s).contains(u"report"_s, Qt::CaseInsensitive)
        || server.match(head.value(u"from"_s)).hasMatch() || looksLikeBounce({}, {}, subject)
        || !UnsubscribeToken::find(subject).isEmpty() || isUnsubscribeSubject(subject);
}

}   // namespace

// Decides from the header fields first and parses the message only when they give reason to. A
// parsed message gets the first reading that fits: machine-readable reports, then an unsubscribe
// request, then a bounce in plain words, and an automatic reply when none of these took hold. The
// order matters, because the later tests rest on looser signs.
Reply recognise(const QByteArray &bytes)
{
    const Fields head = headFields(bytes);
    if (!worthParsing(head)) {
        // Ends without a sender: from is filled in only for parsed messages. The raw subject will
        // do, since an encoded one has been sent on to parsing.
        Reply reply;
        if (looksLikeAutoReply(head, head.value(u"subject"_s)))
            reply.kind = ReplyKind::AutoReply;
        return reply;
    }
    // GMime has to be initialised before its first use, which is the stream below.
    host::local::gmime::init();
    const GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    const GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    const GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        return {};

    const QSet<QString> fromSet = addressesOf(g_mime_message_get_from(message.get()));
    const QString from = fromSet.isEmpty() ? QString() : *fromSet.begin();
    QString fromName;
    if (InternetAddressList *list = g_mime_message_get_from(message.get());
        list && internet_address_list_length(list) > 0) {
        // An address without a display name gives a null pointer, which fromUtf8() turns into an
        // empty string.
        fromName = QString::fromUtf8(internet_address_get_name(internet_address_list_get_address(list, 0)));
    }
    const char *rawSubject = g_mime_message_get_subject(message.get());
    const QString subject = rawSubject ? QString::fromUtf8(rawSubject) : QString();

    Parts parts;
    GMimeObject *body = g_mime_message_get_mime_part(message.get());
    if (body)
        collect(body, parts);
    GMimeContentType *type = body ? g_mime_object_get_content_type(body) : nullptr;
    // Without the parameter this is an empty string as well, so a report that does not name its
    // type falls through to the subject and sender tests.
    const QString reportType = type && g_mime_content_type_is_type(type, "multipart", "report")
        ? QString::fromUtf8(g_mime_content_type_get_parameter(type, "report-type")).toLower()
        : QString();

    // The sender's own addresses: a bounce names them, but they never failed.
    QSet<QString> ours = addressesOf(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO)) + fromSet;

    Reply reply;
    // A report whose expected part is absent or empty is not taken here but goes on to the tests
    // below.
    if (reportType == u"feedback-report" && !parts.feedbackReport.isEmpty()) {
        reply = feedbackReport(parts.feedbackReport, parts);
    } else if (reportType == u"disposition-notification") {
        reply.kind = ReplyKind::AutoReply;
    } else if ((reportType == u"delivery-status" || reportType == u"global-delivery-status")
               && !parts.deliveryStatus.isEmpty()) {
        reply = statusReport(parts.deliveryStatus);
    } else if (const QString token = UnsubscribeToken::find(subject);
               !token.isEmpty() || isUnsubscribeSubject(subject)) {
        // The token may be empty when the subject alone gave the request away. The ids of the
        // message being answered then still point to the copy; the space keeps the two fields' ids
        // apart.
        reply.kind = ReplyKind::Unsubscribe;
        reply.token = token;
        reply.messageIds = messageIdsIn(header(message.get(), "In-Reply-To") + u' '
                                        + header(message.get(), "References"));
    } else if (reportType.contains(u"delivery-status") || looksLikeBounce(from, fromName, subject)) {
        // Also reached by a delivery report without usable status fields. Cutting at the quote
        // keeps addresses and codes inside the returned message from passing for failed
        // recipients.
        const QString text = parts.texts.join(u'\n');
        const qsizetype quote = quoteStart(text);
        reply = plainBounce(text.first(quote), ours);
        if (parts.returnedHeaders.isEmpty()) {
            // The copy quoted inline: its headers and body follow the explanation.
            const QString quoted = text.sliced(quote);
            Fields quotedFields;
            static const QRegularExpression field(u"^[ \\t>]*(message-id|x-corvane-run)[ \\t]*:[ \\t]*(\\S.*)$"_s,
                                                  QRegularExpression::CaseInsensitiveOption
                                                      | QRegularExpression::MultilineOption);
            for (const QRegularExpressionMatch &match : field.globalMatch(quoted)) {
                const QString name = match.captured(1).toLower();
                if (!quotedFields.contains(name))
                    quotedFields.insert(name, match.captured(2).trimmed());
            }
            // Puts the inline copy where an attached one would be, so that takeReturned() handles
            // both alike. The quoted text is kept whole because the token may stand in its body.
            parts.returnedHeaders = {quotedFields};
            parts.returnedText = quoted;
        }
    }
    // Comes after the bounce attempt, so that a message with a bounce-like subject but no failure
    // in its text can still count as an automatic reply.
    if (reply.kind == ReplyKind::Unrecognised && looksLikeAutoReply(head, subject))
        reply.kind = ReplyKind::AutoReply;
    // An unsubscribe request already has its token and ids from its own header, and the other
    // kinds get none.
    if (reply.kind == ReplyKind::Bounce || reply.kind == ReplyKind::Complaint)
        takeReturned(parts, reply);
    reply.from = from;
    return reply;
}

}   // namespace inbox
