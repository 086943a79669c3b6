#pragma once

#include <QObject>
#include <QString>

namespace contacts {

// The number of messages a send would make: checkCount when sending
// separately; otherwise the number of BCC packs needed for checkCount addresses with the pack
// size packSizeText stands for (its leading number, halves rounded to even), or "XX" when that
// pack size is below 1 (0, a text that does not start with a number, or a negative size).
QString messageCount(int checkCount, bool separately, const QString &packSizeText);

// The number of ticked rows over all contact lists (CheckCount) and the two texts that show it:
// the count of checked addresses and the number of messages the send would make.
class CheckedCount final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A 32-bit count, so that it stays equal to the number of ticked rows also beyond 32,767.
    int CheckCount() const { return m_count; }
    // A row was ticked (count one more) or unticked (one less).
    void countTick(bool ticked);
    // Sending separately (true) or in BCC packs (false) chosen.
    void setSendSeparately(bool separately);
    // The pack size's text changed.
    void setPackSizeText(const QString &text);

    // "Currently N addresses checked." and "N message(s)" in the loaded language; both throw
    // mm::Error when the language lacks the text.
    QString checkedText() const;
    QString messagesText() const;

signals:
    // After every change of the count, the way of sending or the pack size.
    void textsChanged();

private:
    int m_count = 0;
    bool m_separately = true;
    QString m_packSizeText;
};

}   // namespace contacts
