#pragma once

#include <QObject>
#include <QString>

namespace contacts {

// The number of messages a send would make, as Label17 announces it: checkCount when sending
// separately; otherwise the number of BCC packs needed for checkCount addresses with the pack
// size packSizeText stands for (its leading number, halves rounded to even), or "XX" when that
// pack size is below 1 (0, a text that does not start with a number, or a negative size).
QString messageCount(int checkCount, bool separately, const QString &packSizeText);

// The number of ticked rows over all contact lists (CheckCount) and the two labels that show it:
// Label5 (text 30, the count) and Label17 (text 56, the number of messages).
class CheckedCount final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A 32-bit count, so that it stays equal to the number of ticked rows also beyond 32,767.
    int CheckCount() const { return m_count; }
    // "+" raises CheckCount by one, "-" lowers it by one, any other text leaves it; the labels
    // are written afresh in every case.
    void SetCC(const QString &operation);
    // Option1 (true) or Option2 (false) chosen; the labels are written afresh.
    void setSendSeparately(bool separately);
    // The text of Text2 changed; the labels are written afresh.
    void setPackSizeText(const QString &text);

    // Both throw mm::Error when the language has no text 30 or 56.
    QString label5() const;
    QString label17() const;

signals:
    // After every SetCC: the dialog sets Label5 and Label17 from label5() and label17().
    void labelsChanged();

private:
    int m_count = 0;
    bool m_separately = true;
    QString m_packSizeText;
};

} // namespace contacts
