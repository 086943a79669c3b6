#include "RunTexts.h"

#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace runs {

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
    }
    return {};
}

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
    }
    QString text = row.reply;
    if (!reason.isEmpty())
        text = text.isEmpty() ? reason : reason + u' ' + text;
    if (row.state == RowState::Deferred && row.nextAttempt.isValid())
        text = LangText(Text::ReasonNextAttempt,
                        QStringList{text, row.nextAttempt.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s)});
    return text;
}

QString countsText(const RunCounts &counts)
{
    return LangText(Text::ResultsCounts,
                    QStringList{QString::number(counts.delivered), QString::number(counts.refused),
                                QString::number(counts.waiting), QString::number(counts.inDoubt),
                                QString::number(counts.notSent)});
}

}   // namespace runs
