#include "SendMassMail.h"

#include "RowCopy.h"
#include "UnsubscribeOffer.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"
#include "host/Runs.h"
#include "language/Language.h"

#include <QFile>
#include <QJsonArray>

#include <exception>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

// A number as the progress texts show it: a leading space where a minus sign would stand.
QString signPosition(int number)
{
    return (number < 0 ? QString() : u" "_s) + QString::number(number);
}

class Run
{
public:
    Run(SendPorts &ports, const std::shared_ptr<host::MailItem> &templ, const SendRequest &request,
        const host::RunSummary &run)
        : m_ports(ports),
          m_progress(ports.progress),
          m_templ(templ),
          m_request(request),
          m_run(run),
          m_copies(templ, request.isHTML, request.mode == SendRequest::Mode::Merged, request.list.headers,
                   request.extras),
          m_offer(request.unsubscribe, request.list, request.perRecipient(), request.isHTML)
    {
    }

    PassResult result;

    void prepareTemplate()
    {
        auto safe = host::createObject<host::SafeMailItem>(m_ports.factory, host::progIdSafeMailItem);
        safe->setItem(m_templ);
        // Entries count from 1 and move up when one is deleted, so deleting the first until none
        // is left reaches them all; a rising index would skip some.
        while (safe->Recipients().Count() > 0)
            safe->Recipients().Item(1)->Delete();
        // Saved after the recipients are gone, so the file has none. A file already there stays as
        // it is, which lets a further pass of the same run keep the first one's template.
        if (!QFile::exists(m_run.templatePath))
            m_templ->SaveAs(m_run.templatePath);
    }

    void perRecipient(const QList<int> &rows)
    {
        // The rows' own files are read and hashed ahead, beside the building and queueing.
        std::optional<RowFilePrefetch> prefetch;
        if (m_copies.hasRowFiles())
            prefetch.emplace(m_copies, m_request.list, rows);
        for (int row : rows) {
            if (stopRequested())
                return;
            const QList<ReadFile> read = prefetch ? prefetch->take() : QList<ReadFile>();
            const BuiltCopy copy = m_copies.forRow(m_request.list, row, prefetch ? &read : nullptr);
            const QString recipient = address(row);
            m_progress.setText(LangText(Text::SendingTo, recipient));
            if (copy.item)
                send(copy.item, {row}, recipient, details(copy));
            else   // a file of its own cannot be read: the row has no copy, the others go on
                m_ports.runs.noCopy(m_run.id, {m_request.list.number(row)}, copy.problem);
            m_progress.setValue(result.sent);
        }
    }

    void bccPacks(const QList<int> &rows)
    {
        const qint32 packSize = m_request.packSize;
        // Both checks come before the division below: zero cannot divide, and a negative size
        // would give a meaningless pack count.
        if (packSize == 0)
            throw mm::Error(LangText(Text::BccPackSizeZero));
        if (packSize < 0)
            throw mm::Error(LangText(Text::PackSizeNegative, QString::number(packSize)));
        const qint32 n = qint32(rows.size());
        // Rounds up: 250 rows in packs of 100 give 2 full packs, and the remainder of 50 adds a
        // third.
        const qint32 total = n / packSize + (n % packSize == 0 ? 0 : 1);
        for (qint32 j = 1; j <= total; ++j) {
            if (stopRequested())
                return;
            // Packs count from 1, so pack 3 of 100 starts at offset 200, and mid() cuts the last
            // one to the 50 rows left. Widening before the multiplication keeps the offset out of
            // 32-bit overflow.
            const QList<int> pack = rows.mid(qsizetype(j - 1) * packSize, packSize);
            QStringList bcc;
            for (int row : pack)
                bcc.append(address(row));
            m_progress.setText(LangText(Text::SendingPack, u"%1,%2"_s.arg(j).arg(total)));
            send(m_copies.forPack(bcc, m_request.ownAddress), pack, QString());
            m_progress.setValue(result.sent);
        }
    }

private:
    bool stopRequested()
    {
        // Once set, the flag stays set and the progress is not asked again. Both loops check it
        // before starting a copy, so a stop never interrupts one halfway.
        result.stopped = result.stopped || m_progress.stopRequested();
        return result.stopped;
    }

    QString address(int row) const
    {
        // Row numbers start at 1, so row 1 is index 0. The number must lie within the list, since
        // at() does not tolerate an index outside it.
        const QStringList &values = m_request.list.rows.at(row - 1);
        if (values.isEmpty())
            throw mm::Error(u"Row %1 of the send list has no address."_s.arg(row));
        return values.first();
    }

    // What the run keeps of a row's copy beside its Message-ID: its Cc and its own files.
    static QJsonObject details(const BuiltCopy &copy)
    {
        QJsonObject details;
        if (!copy.cc.isEmpty())
            details.insert(u"cc"_s, QJsonArray::fromStringList(copy.cc));
        QJsonArray files;
        for (const RowFile &file : copy.files) {
            files.append(QJsonObject{
                {u"n"_s, file.path}, {u"size"_s, file.size}, {u"sha256"_s, QString::fromLatin1(file.sha256)}});
        }
        if (!files.isEmpty())
            details.insert(u"files"_s, files);
        return details;
    }

    void send(const std::shared_ptr<host::MailItem> &copy, const QList<int> &rows, const QString &recipient,
              const QJsonObject &details = {})
    {
        auto safe = host::createObject<host::SafeMailItem>(m_ports.factory, host::progIdSafeMailItem);
        safe->setItem(copy);
        if (!recipient.isNull())
            safe->Recipients().Add(recipient);
        QList<int> numbers;   // of the run
        for (int row : rows)
            numbers.append(m_request.list.number(row));
        copy->setRun(m_run.id, numbers, details);
        m_offer.apply(*copy, m_run.id, rows);
        safe->Send();
        result.sent += int(rows.size());
        host::createObject<host::MAPIUtils>(m_ports.factory, host::progIdMAPIUtils)->DeliverNow();
    }

    SendPorts &m_ports;
    Progress &m_progress;
    std::shared_ptr<host::MailItem> m_templ;
    const SendRequest &m_request;
    const host::RunSummary &m_run;
    RowCopy m_copies;   // the copy of each row or pack, built as the preview builds it
    UnsubscribeOffer m_offer;
};

}   // namespace

PassResult SendMassMail(SendPorts &ports, const std::shared_ptr<host::MailItem> &templ, const SendRequest &request,
                        const host::RunSummary &runSummary, const QList<int> &rows)
{
    Progress &progress = ports.progress;
    Run run(ports, templ, request, runSummary);
    try {
        run.prepareTemplate();
        // The limit of 32767 applies to the whole list, even when this pass sends only a few of
        // its rows.
        if (request.list.rows.size() > std::numeric_limits<qint16>::max())
            throw mm::Error(LangText(Text::SendListTooLong));
        // The scale is in rows for both paths, matching result.sent.
        progress.setMaximum(int(rows.size()));
        if (request.perRecipient())
            run.perRecipient(rows);
        else
            run.bccPacks(rows);
        if (run.result.stopped) {
            // A stop the user asked for is no error: it has its own text.
            progress.setText(LangText(Text::SendingStoppedByUser, signPosition(run.result.sent)));
            progress.setDetail(LangText(Text::StoppedRestNotSent));
        } else {
            progress.setText(LangText(Text::SendingCompleted, signPosition(run.result.sent)));
        }
    } catch (const mm::Error &error) {   // a host call, the store, the pack size or the list: the pass ends here
        run.result.error = error.description();
    } catch (const std::exception &error) {
        run.result.error = QString::fromLocal8Bit(error.what());
    }
    // Reached after either handler; the text tells how many rows went out before the failure.
    if (!run.result.error.isEmpty()) {
        progress.setText(LangText(Text::SendingStopped, signPosition(run.result.sent)));
        progress.setDetail(run.result.error);
    }
    return run.result;
}

}   // namespace sending
