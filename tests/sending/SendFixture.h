/*
 * Gives the sending tests a working mail store on disk and a short way to push a mass mail through
 * it. A test first calls openStore() with its transport, which builds the store, then the delivery
 * on the store's outbox, then the object factory on both. run() turns a list and a few flags into
 * a request, stores it as a run and hands it to pass(), which does the sending. m_run ties the
 * steps together: run() sets it, and pass(), counts() and rows() find their run through it.
 */
#pragma once

#include "../host/ScriptedTransport.h"
#include "InlineDelivery.h"
#include "QtPrinters.h"
#include "RecordingProgress.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "sending/SendMassMail.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A real store in a temporary folder, the English texts, a transport given from outside and a
// recording progress window.
class SendFixture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
    }

    // A failed ASSERT leaves only this function, and the three pointers it should fill stay null.
    // Called from SetUp(), such a failure also makes GoogleTest skip the test body.
    void openStore(host::local::Transport &transport)
    {
        auto opened = host::local::LocalStore::open(m_dir.filePath(u"store"_s));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
        m_delivery = std::make_unique<InlineDelivery>(m_store->outbox(), transport);
        m_factory = std::make_unique<host::local::LocalObjectFactory>(
            *m_store, *m_delivery, host::local::Identity{u"Me"_s, u"me@example.org"_s});
    }

    std::shared_ptr<host::local::LocalMailItem> templ(const QString &subject, const QString &html = {})
    {
        auto item = std::make_shared<host::local::LocalMailItem>();
        item->setSubject(subject);
        item->setBody(u"Dear #Name#"_s);
        if (!html.isEmpty())
            item->setHTMLBody(html);
        // The template has recipients of its own, so one of these addresses in a sent copy shows
        // that they were carried over.
        item->setTo(u"old@example.org"_s);
        item->setBCC(u"older@example.org"_s);
        return item;
    }

    // One pass over every row of the list, as a new run of the test's store.
    sending::PassResult run(const std::shared_ptr<host::MailItem> &item, const sending::SendList &list, bool isHTML,
                            bool isMass, qint32 packSize, qint16 mergeType, host::ObjectFactory *factory = nullptr)
    {
        sending::SendRequest request;
        request.list = list;
        // Without isMass the merge type plays no part. With it, 1 gives Merged and any other
        // value, such as 0, gives Separately.
        request.mode = !isMass ? sending::SendRequest::Mode::BccPacks
            : mergeType == 1   ? sending::SendRequest::Mode::Merged
                               : sending::SendRequest::Mode::Separately;
        request.packSize = packSize;
        request.ownAddress = u"me@example.org"_s;
        request.isHTML = isHTML;
        request.unsubscribe = m_unsubscribe;
        auto created = m_store->runs().createRun(item->Subject(), request.addresses(), request.toJson());
        EXPECT_TRUE(created.ok());
        m_run = created.value();
        // Row numbers count from 1: a list of three gives 1, 2, 3.
        QList<int> rows;
        for (int row = 1; row <= list.rows.size(); ++row)
            rows.append(row);
        return pass(item, request, rows, factory);
    }

    // Needs m_run from an earlier run(). The progress recorder is not reset between passes, so its
    // values add up within a test.
    sending::PassResult pass(const std::shared_ptr<host::MailItem> &item, const sending::SendRequest &request,
                             const QList<int> &rows, host::ObjectFactory *factory = nullptr)
    {
        sending::SendPorts ports{factory ? *factory : *m_factory, m_store->runs(), m_progress};
        return sending::SendMassMail(ports, item, request, m_run, rows);
    }

    host::RunCounts counts() const { return m_store->runs().counts(m_run.id); }
    QList<host::RunRow> rows() const { return m_store->runs().rows(m_run.id, host::RowFilter::All, 0, 1000); }

    QList<host::local::MimeMessage> sentItems(const QString &folder = u"Sent Items"_s) const
    {
        QList<host::local::MimeMessage> messages;
        for (const QString &file : host::local::maildir::messageFiles(m_store->mailFolder(folder)->path()))
            messages.append(host::local::MimeMessage::readFile(file).value());
        return messages;
    }

    static sending::SendList addresses(int count)
    {
        sending::SendList list{{u"EMail"_s, u"Name"_s}, {}};
        for (int i = 1; i <= count; ++i)
            list.rows.append({u"r%1@example.org"_s.arg(i), u"Person %1"_s.arg(i)});
        return list;
    }

    // The order of these members matters: they are destroyed from the bottom up, so the factory
    // and the delivery go before the store they were built on, and the folder is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<host::local::LocalStore> m_store;
    std::unique_ptr<InlineDelivery> m_delivery;
    std::unique_ptr<host::local::LocalObjectFactory> m_factory;
    RecordingProgress m_progress;
    host::RunSummary m_run;                            // the run made last
    sending::SendRequest::Unsubscribe m_unsubscribe;   // of the runs run() makes: no key, no header
};
