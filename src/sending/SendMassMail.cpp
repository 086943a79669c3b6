#include "SendMassMail.h"

#include "MergeFields.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"
#include "language/Language.h"

#include <exception>
#include <limits>

using namespace Qt::StringLiterals;
using language::LangText;

namespace sending {
namespace {

// A subject is one line: the line breaks a merged value brings along become spaces.
QString oneLine(QString text)
{
    return text.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
}

// A number as the progress texts show it: a leading space where a minus sign would stand.
QString signPosition(int number)
{
    return (number < 0 ? QString() : u" "_s) + QString::number(number);
}

void send(SendPorts &ports, const std::shared_ptr<host::MailItem> &copy, const QString &recipient)
{
    auto safe = host::createObject<host::SafeMailItem>(ports.factory, host::progIdSafeMailItem);
    safe->setItem(copy);
    if (!recipient.isNull())
        safe->Recipients().Add(recipient);
    safe->Send();
    host::createObject<host::MAPIUtils>(ports.factory, host::progIdMAPIUtils)->DeliverNow();
}

class Run
{
public:
    Run(SendPorts &ports, Progress &progress, const std::shared_ptr<host::MailItem> &templ, const SendList &list)
        : m_ports(ports), m_progress(progress), m_templ(templ), m_list(list)
    {
    }

    qint16 counter = 0;
    bool stopped = false;   // the user asked to stop; the copy in hand was finished

    void removeTemplateRecipients()
    {
        auto safe = host::createObject<host::SafeMailItem>(m_ports.factory, host::progIdSafeMailItem);
        safe->setItem(m_templ);
        while (safe->Recipients().Count() > 0)
            safe->Recipients().Item(1)->Delete();
    }

    void perRecipient(qint16 n, bool isHTML, qint16 mergeType)
    {
        // Every copy starts as the template: its texts are read once, not from each copy.
        const bool merge = mergeType == 1 && n > 0;
        const QString body = merge ? (isHTML ? m_templ->HTMLBody() : m_templ->Body()) : QString();
        const QString subject = merge ? m_templ->Subject() : QString();
        for (qint16 i = 1; i <= n; ++i) {
            auto copy = m_templ->Copy();
            if (merge) {
                if (isHTML)
                    copy->setHTMLBody(MergeFields(body, m_list, i));
                else
                    copy->setBody(MergeFields(body, m_list, i));
                copy->setSubject(oneLine(MergeFields(subject, m_list, i)));
            }
            const QString recipient = address(i);
            m_progress.setText(LangText(63, recipient));
            m_ports.pumpEvents();
            if (stopRequested())
                return;
            send(m_ports, copy, recipient);
            ++counter;
            m_progress.setValue(counter);
        }
    }

    void bccPacks(qint16 n, qint32 packSize, const QString &toAddress)
    {
        if (packSize == 0)
            throw mm::Error(u"Division by zero: the BCC pack size is 0."_s);
        if (packSize < 0)
            throw mm::Error(u"The BCC pack size %1 is negative."_s.arg(packSize));
        const qint32 full = (n - n % packSize) / packSize;
        const qint32 total = full + (n % packSize == 0 ? 0 : 1);
        for (qint32 j = 1; j <= full; ++j) {
            if (stopRequested())
                return;
            sendPack((j - 1) * packSize + 1, j * packSize, u"%1,%2"_s.arg(j).arg(total), toAddress, false);
        }
        if (n % packSize != 0 && !stopRequested())
            sendPack(full * packSize + 1, n, u"%1,%1"_s.arg(total), toAddress, true);
    }

private:
    bool stopRequested()
    {
        stopped = stopped || m_progress.stopRequested();
        return stopped;
    }

    QString address(qint32 row) const
    {
        const QStringList &values = m_list.rows.at(row - 1);
        if (values.isEmpty())
            throw mm::Error(u"Row %1 of the send list has no address."_s.arg(row));
        return values.first();
    }

    // Rows first..last (1-based) as one copy with their addresses in BCC.
    void sendPack(qint32 first, qint32 last, const QString &packText, const QString &toAddress, bool lastPack)
    {
        QStringList bcc;
        for (qint32 i = first; i <= last; ++i) {
            const QString rowAddress = address(i);
            m_progress.setText(LangText(64, packText));
            m_ports.pumpEvents();
            bcc.append(rowAddress);
            ++counter;
            m_progress.setValue(lastPack ? m_progress.maximum() : counter);
        }
        auto copy = m_templ->Copy();
        copy->setBCC(bcc.join(u';'));
        copy->setTo(toAddress);
        send(m_ports, copy, QString());
    }

    SendPorts &m_ports;
    Progress &m_progress;
    std::shared_ptr<host::MailItem> m_templ;
    const SendList &m_list;
};

} // namespace

void SendMassMail(SendPorts &ports, const std::shared_ptr<host::MailItem> &templ, const SendList &list, bool isHTML,
                  bool isMass, qint32 packSize, const QString &toAddress, qint16 mergeType)
{
    Progress &progress = ports.showProgress();
    ports.pumpEvents();

    Run run(ports, progress, templ, list);
    try {
        run.removeTemplateRecipients();
        if (list.rows.size() > std::numeric_limits<qint16>::max())
            throw mm::Error(u"Overflow: the send list has more than 32,767 rows."_s);
        const auto n = qint16(list.rows.size());
        progress.setMaximum(n);
        if (isMass)
            run.perRecipient(n, isHTML, mergeType);
        else
            run.bccPacks(n, packSize, toAddress);
        if (run.stopped) {
            progress.setText(LangText(66, signPosition(run.counter)));
            progress.setDetail(u"Stopped at your request; the rest of the list was not sent."_s);
        } else {
            progress.setText(LangText(65, signPosition(n)));
        }
    } catch (const mm::Error &error) {   // a host call, the pack size or the list: the run ends here
        progress.setText(LangText(66, signPosition(run.counter)));
        progress.setDetail(error.description());
    } catch (const std::exception &error) {
        progress.setText(LangText(66, signPosition(run.counter)));
        progress.setDetail(QString::fromLocal8Bit(error.what()));
    }
    progress.enableClose();
    progress.DelayClose(3);
}

} // namespace sending
