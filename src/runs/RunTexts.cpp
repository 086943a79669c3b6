/*
 * Turns the states, reasons and counts of a run into words, in two sets: texts looked up through
 * LangText for people, and fixed English names for files. Nothing is kept between calls.
 * suppressionOfName leads back from a name to its reason by comparing against suppressionName, so
 * both directions use the same words. The switches list the enumerators one by one, so a new one
 * needs its words in each switch over that enum.
 */
#include "RunTexts.h"

#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace runs {

// Without a default, a compiler that checks enum switches can point at a state left out here; the
// empty string is for values outside those listed.
QString stateText(RowState state)
{
    switch (state) {
    case RowState::NotSent: return LangText(Text::StateNotSent);
    case RowState::Handing: return LangText(Text::StateHanding);
    case RowState::Queued: return LangText(Text::StateWaiting);
    case RowState::Deferred: return LangText(Text::StateDeferred);
    case RowState::Delivered: return LangText(Text::StateDelivered);
    case RowState::Refused: return LangText(Text::StateRefused);
    case RowState::InDoubt: return LangText(Text::StateInDoubt);
    case RowState::Discarded: return LangText(Text::StateDiscarded);
    case RowState::Bounced: return LangText(Text::StateBounced);
    case RowState::Unsubscribed: return LangText(Text::StateUnsubscribed);
    case RowState::Complained: return LangText(Text::StateComplained);
    case RowState::Suppressed: return LangText(Text::StateSuppressed);
    }
    return {};
}

// Changing a word here changes what programs reading the files must look for. Queued and Deferred
// both start with "waiting", so only the whole text tells them apart.
QString stateName(RowState state)
{
    switch (state) {
    case RowState::NotSent: return u"not sent"_s;
    case RowState::Handing: return u"in doubt (program stopped)"_s;
    case RowState::Queued: return u"waiting"_s;
    case RowState::Deferred: return u"waiting (tried again later)"_s;
    case RowState::Delivered: return u"delivered"_s;
    case RowState::Refused: return u"refused"_s;
    case RowState::InDoubt: return u"in doubt"_s;
    case RowState::Discarded: return u"discarded"_s;
    case RowState::Bounced: return u"bounced"_s;
    case RowState::Unsubscribed: return u"unsubscribed"_s;
    case RowState::Complained: return u"reported as spam"_s;
    case RowState::Suppressed: return u"suppressed"_s;
    }
    return {};
}

QString replyText(const RunRow &row)
{
    QString reason;
    switch (row.reason) {
    case host::RowReason::None:
    case host::RowReason::NotQueued:
    case host::RowReason::NoCopy: break;   // the reply says it
    case host::RowReason::StoppedWhileHanding: reason = LangText(Text::ReasonStoppedWhileHanding); break;
    case host::RowReason::StoppedInFlight: reason = LangText(Text::ReasonStoppedInFlight); break;
    case host::RowReason::DiscardedByUser: reason = LangText(Text::ReasonDiscardedByUser); break;
    case host::RowReason::SentAgainByUser: reason = LangText(Text::ReasonSentAgainByUser); break;
    case host::RowReason::FoundAtStart: reason = LangText(Text::ReasonFoundAtStart); break;
    case host::RowReason::HardBounce: reason = LangText(Text::ReasonHardBounce); break;
    case host::RowReason::SoftBounce: reason = LangText(Text::ReasonSoftBounce); break;
    case host::RowReason::OnSuppressionList: reason = LangText(Text::ReasonOnSuppressionList); break;
    }
    // The recorded reason goes before the reply: reason R with reply "550 no" gives "R 550 no",
    // and either one alone stands without the space.
    QString text = row.reply;
    if (!reason.isEmpty())
        text = text.isEmpty() ? reason : reason + u' ' + text;
    // This step comes last because the text built so far, even an empty one, becomes the first
    // value of the next-attempt text. A deferred row without a valid time keeps its plain text.
    if (row.state == RowState::Deferred && row.nextAttempt.isValid())
        text = LangText(Text::ReasonNextAttempt,
                        QStringList{text, row.nextAttempt.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s)});
    return text;
}

QString countsText(const RunCounts &counts)
{
    QString text = LangText(Text::ResultsCounts,
                            QStringList{QString::number(counts.delivered), QString::number(counts.refused),
                                        QString::number(counts.waiting), QString::number(counts.inDoubt),
                                        QString::number(counts.notSent)});
    // One sum decides for all four counts: bounced 2 and three zeros add the second part with the
    // zeros passed along, while four zeros leave it out.
    if (counts.bounced + counts.unsubscribed + counts.complained + counts.suppressed > 0) {
        text += LangText(Text::ResultsCountsReturned,
                         QStringList{QString::number(counts.bounced), QString::number(counts.unsubscribed),
                                     QString::number(counts.complained), QString::number(counts.suppressed)});
    }
    return text;
}

// Unsubscribed and Complaint borrow the texts of the row states, so a change to either text shows
// in both places.
QString suppressionText(SuppressionReason reason)
{
    switch (reason) {
    case SuppressionReason::Unsubscribed: return LangText(Text::StateUnsubscribed);
    case SuppressionReason::HardBounce: return LangText(Text::SuppressionHardBounce);
    case SuppressionReason::SoftBounces: return LangText(Text::SuppressionSoftBounces);
    case SuppressionReason::Complaint: return LangText(Text::StateComplained);
    case SuppressionReason::ByHand: return LangText(Text::SuppressionByHand);
    }
    return {};
}

QString suppressionName(SuppressionReason reason)
{
    switch (reason) {
    case SuppressionReason::Unsubscribed: return u"unsubscribed"_s;
    case SuppressionReason::HardBounce: return u"hard bounce"_s;
    case SuppressionReason::SoftBounces: return u"soft bounces"_s;
    case SuppressionReason::Complaint: return u"complaint"_s;
    case SuppressionReason::ByHand: return u"by hand"_s;
    }
    return {};
}

std::optional<SuppressionReason> suppressionOfName(const QString &name)
{
    // This list is kept by hand: a reason missing here would still be written by name but not read
    // back.
    for (const SuppressionReason reason :
         {SuppressionReason::Unsubscribed, SuppressionReason::HardBounce, SuppressionReason::SoftBounces,
          SuppressionReason::Complaint, SuppressionReason::ByHand}) {
        // Case and outer spaces do not count, so " Hard Bounce " gives HardBounce; an empty or
        // unknown name matches nothing and ends in nullopt.
        if (suppressionName(reason).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return reason;
    }
    return std::nullopt;
}

}   // namespace runs
