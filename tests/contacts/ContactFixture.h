#pragma once

#include "InlineDelivery.h"
#include "QtPrinters.h"
#include "StoreApplication.h"
#include "contacts/ContactLists.h"
#include "contacts/ContactLoader.h"
#include "host/Error.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "log/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The texts of a contact card.
struct Card {
    QString email;
    QString first;
    QString last;
    QString uid;   // empty: the card has none
};

// A card as vCard 3.0 text; the company, title and full name follow from the names.
inline QByteArray vcard(const Card &card)
{
    QString text = u"BEGIN:VCARD\r\nVERSION:3.0\r\n"_s;
    if (!card.uid.isEmpty())
        text += u"UID:"_s + card.uid + u"\r\n"_s;
    text += u"N:%1;%2;;;\r\nFN:%2 %1\r\nORG:%2 Ltd\r\nTITLE:%1 title\r\n"_s.arg(card.last, card.first);
    if (!card.email.isNull())
        text += u"EMAIL:"_s + card.email + u"\r\n"_s;
    return (text + u"END:VCARD\r\n"_s).toUtf8();
}

inline const QByteArray groupCard = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nEND:VCARD\r\n";
inline const QByteArray brokenCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\nthis line has no colon\r\n"
                                     "EMAIL:broken@example.org\r\nEND:VCARD\r\n";

// A real store in a temporary folder with an application that reads it, the English texts, a
// real activity log, the dialog's contact lists and a recorder of the splash bar.
class ContactFixture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
    }
    static void TearDownTestSuite() { language::setProgramFolder({}); }

    void SetUp() override
    {
        auto opened = host::local::LocalStore::open(m_dir.filePath(u"store"_s));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
        m_factory = std::make_unique<host::local::LocalObjectFactory>(
            *m_store, m_delivery, host::local::Identity{u"Me"_s, u"me@example.org"_s},
            std::make_shared<StoreApplication>(*m_store));
    }

    // Writes the cards, in order, into one file of a contact folder ("" the default folder).
    void writeCards(const QString &folder, const QString &fileName, const QList<QByteArray> &cards)
    {
        const QString directory = QDir(m_store->contactsPath()).filePath(folder);
        ASSERT_TRUE(QDir().mkpath(directory));
        QFile file(QDir(directory).filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QByteArray &card : cards)
            file.write(card);
    }

    void makeFolder(const QString &folder) { ASSERT_TRUE(QDir(m_store->contactsPath()).mkpath(folder)); }

    contacts::LoadPorts ports(host::ObjectFactory &factory)
    {
        return {factory, [this](int maximum) { maxima << maximum; }, [this] { ++steps; }};
    }

    // The dialog's start-up reading of the contacts.
    void load(const QString &setLogging, host::ObjectFactory *factory = nullptr)
    {
        contacts::ContactLoader loader(ports(factory ? *factory : *m_factory), lists, setLogging);
        EXPECT_TRUE(loader.StartProcedure());
    }

    // Every node in pre-order as "key text", indented by two spaces per level.
    QStringList nodes() const { return nodesBelow({}, 0); }

    QStringList addresses(qint16 list) const
    {
        QStringList texts;
        const contacts::ContactListModel &model = lists.list(list);
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.row(row).columns[0];
        return texts;
    }

    // The rejected-address records of the log as "value | source".
    QStringList logEntries() const
    {
        QFile file(m_log.path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString valuePrefix = u"   - "_s + language::LangText(language::Text::LogInvalidAddress) + u' ';
        const QString sourcePrefix = u"     "_s + language::LangText(language::Text::LogSource) + u": "_s;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_s);
        QStringList entries;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].startsWith(valuePrefix) && lines[i + 1].startsWith(sourcePrefix))
                entries << lines[i].mid(valuePrefix.size()) + u" | "_s + lines[i + 1].mid(sourcePrefix.size());
        }
        return entries;
    }

    QStringList sentItemsFolders() const
    {
        QStringList names;
        const std::shared_ptr<host::Folder> sentItems = m_store->GetDefaultFolder(host::olFolderSentMail);
        host::FolderCollection &folders = sentItems->Folders();
        for (int i = 1; i <= folders.Count(); ++i)
            names << folders.Item(i)->Name();
        return names;
    }

    QTemporaryDir m_dir;
    NoDelivery m_delivery;   // nothing is sent here
    std::unique_ptr<host::local::LocalStore> m_store;
    std::unique_ptr<host::local::LocalObjectFactory> m_factory;
    activitylog::ActivityLog m_log{m_dir.filePath(u"state"_s)};
    contacts::ContactLists lists{
        [this](const QString &value, const QString &source) { m_log.LogInvalidAddress(value, source); }};
    QList<int> maxima;   // every maximum the splash bar was given
    int steps = 0;       // how often the bar moved on

private:
    QStringList nodesBelow(const QModelIndex &parent, int level) const
    {
        QStringList lines;
        const contacts::ContactTreeModel &tree = lists.tree();
        for (int row = 0; row < tree.rowCount(parent); ++row) {
            const QModelIndex node = tree.index(row, 0, parent);
            lines << QString(qsizetype(level) * 2, u' ') + tree.key(node) + u' ' + node.data().toString();
            lines << nodesBelow(node, level + 1);
        }
        return lines;
    }
};
