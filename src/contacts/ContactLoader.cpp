#include "ContactLoader.h"

#include "IsValidEmail.h"
#include "host/Application.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"
#include "host/TextUtil.h"
#include "language/Language.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>
#include <limits>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace contacts {
namespace {

// Failures the contact reading leaves out on purpose; QT_LOGGING_RULES="corvane.contacts.info=true"
// shows them.
Q_LOGGING_CATEGORY(lcContacts, "corvane.contacts", QtWarningMsg)

// Runs one step of the reading. When failing steps are skipped, a step that throws is left
// out (and logged) and false comes back; otherwise its error goes on to the caller.
template <typename Step>
bool runStep(bool skipFailingSteps, Step &&step)
{
    if (!skipFailingSteps) {
        step();
        return true;
    }
    try {
        step();
        return true;
    } catch (const std::exception &error) {
        qCInfo(lcContacts, "A step of the contact reading was skipped: %s", error.what());
        return false;
    }
}

// The object an earlier step should have got; when that step failed, this one fails too.
template <typename T>
T &need(T *object)
{
    if (!object)
        throw mm::Error(u"An earlier step of the contact reading failed."_s);
    return *object;
}

template <typename T>
T &need(const std::shared_ptr<T> &object)
{
    return need(object.get());
}

}   // namespace

ContactLoader::ContactLoader(LoadPorts ports, ContactLists &lists, QString setLogging)
    : m_ports(std::move(ports)), m_lists(lists), m_setLogging(std::move(setLogging))
{
}

bool ContactLoader::StartProcedure()
{
    CheckForFolder();
    LoadContacts();
    m_lists.NodeClick(m_lists.tree().index(0, 0));
    return true;
}

void ContactLoader::CheckForFolder()
{
    const auto application = host::createObject<host::Application>(m_ports.factory, host::progIdApplication);
    const std::shared_ptr<host::Folder> sentItems = application->GetNamespace(u"MAPI"_s).GetDefaultFolder(
        host::olFolderSentMail);
    if (!sentItems)
        throw mm::Error(LangText(Text::SentItemsFolderMissing));
    try {
        sentItems->Folders().Add(sentFolderName);
    } catch (const std::exception &) {
        // There is one of that name already, or it cannot be made: the copies then go to Sent Items.
    }
}

void ContactLoader::LoadContacts()
{
    constexpr bool skip = true;   // every step runs, also after one that failed
    host::NameSpace *mapi = nullptr;
    std::shared_ptr<host::Folder> contacts;
    runStep(skip,
            [&] { m_goOutlook = host::createObject<host::Application>(m_ports.factory, host::progIdApplication); });
    runStep(skip, [&] { mapi = &need(m_goOutlook).GetNamespace(u"MAPI"_s); });
    runStep(skip, [&] { contacts = need(mapi).GetDefaultFolder(host::olFolderContacts); });

    const qint16 number = m_lists.newList();   // list 1, also when the folder cannot be read
    runStep(skip, [&] { m_lists.tree().addNode(number, need(contacts).Name(), 0); });

    double maximum = 0;
    runStep(skip, [&] { maximum = CntCount(need(contacts)); });
    if (maximum == 0)
        maximum = 1;
    runStep(skip, [&] { m_ports.setProgressMaximum(int(std::min(maximum, double(std::numeric_limits<int>::max())))); });

    runStep(skip, [&] { readItems(need(contacts).Items(), number, nullptr, skip); });
    runStep(skip, [&] { LoadSubFolders(need(contacts), number); });
}

void ContactLoader::LoadSubFolders(host::Folder &folder, qint16 parentList)
{
    try {
        host::FolderCollection &subFolders = folder.Folders();
        const int count = subFolders.Count();
        for (int i = 1; i <= count; ++i) {
            const std::shared_ptr<host::Folder> subFolder = subFolders.Item(i);
            const QString name = need(subFolder).Name();
            const qint16 number = m_lists.addList(name, parentList);
            if (subFolder->Folders().Count() > 0)
                LoadSubFolders(*subFolder, number);
            readItems(subFolder->Items(), number, &name, false);
        }
    } catch (const std::exception &error) {
        // The first error ends this call; the level above carries on.
        qCInfo(lcContacts, "Reading a level of sub-folders ended early: %s", error.what());
    }
}

double ContactLoader::CntCount(host::Folder &contacts)
{
    m_progressTotal = 0;
    host::FolderCollection &subFolders = contacts.Folders();
    const int count = subFolders.Count();
    for (int i = 1; i <= count; ++i)
        GetCount(need(subFolders.Item(i)));
    return contacts.Items().Count() + m_progressTotal;
}

void ContactLoader::GetCount(host::Folder &folder)
{
    host::FolderCollection &subFolders = folder.Folders();
    const int count = subFolders.Count();
    for (int i = 1; i <= count; ++i)
        GetCount(need(subFolders.Item(i)));
    m_progressTotal += folder.Items().Count();
}

void ContactLoader::readItems(host::ItemCollection &items, qint16 list, const QString *subFolder, bool skipFailingSteps)
{
    const int count = items.Count();
    if (count > maxRows)   // item numbers are 16-bit: the rest is left out and the user told so
        m_lists.noteOverLimit(subFolder ? *subFolder : u"Contacts"_s, count);
    for (int number = 1; number <= std::min(count, int(maxRows)); ++number) {
        runStep(skipFailingSteps, [&] { m_ports.advanceProgress(); });
        readItem(items, number, list, subFolder, skipFailingSteps);
    }
}

void ContactLoader::readItem(host::ItemCollection &items, int number, qint16 list, const QString *subFolder,
                             bool skipFailingSteps)
{
    const auto step = [skipFailingSteps](auto &&work) { return runStep(skipFailingSteps, work); };
    std::shared_ptr<host::Item> item;
    bool isContact = false;
    if (!step([&] { item = items.Item(number); })
        || !step([&] { isContact = need(item).TypeName() == u"ContactItem"_s; }) || !isContact)
        return;
    // A new wrapper for every contact, and every text starts empty: nothing of the contact
    // before can end up in this one's row.
    std::shared_ptr<host::SafeContactItem> safe;
    if (!step([&] {
            safe = host::createObject<host::SafeContactItem>(m_ports.factory, host::progIdSafeContactItem);
            safe->setItem(item);
        }))
        return;
    const auto read = [&](QString (host::SafeContactItem::*property)() const) {
        QString value;
        step([&] { value = (*safe.*property)(); });
        return value;
    };
    QString address = host::trimSpaces(read(&host::SafeContactItem::Email1Address));
    const QString firstName = read(&host::SafeContactItem::FirstName);
    const QString lastName = read(&host::SafeContactItem::LastName);
    const QString companyName = read(&host::SafeContactItem::CompanyName);
    const QString entryId = read(&host::SafeContactItem::Email1EntryID);
    const QString title = read(&host::SafeContactItem::Title);
    const QString fullName = read(&host::SafeContactItem::FullName);

    if (IsValidEmail(address)) {
        step([&] { m_lists.list(list).addRow({address, firstName, lastName, companyName, title, fullName}, entryId); });
        return;
    }
    if (address.isEmpty())
        return;
    if (!subFolder) {
        // The default folder's source is English in every language; the others use text 70.
        step([&] {
            m_lists.LogInvalidAddress(address,
                                      u"Outlook:Contacts (Contact Name:"_s + firstName + u' ' + lastName + u')');
        });
    } else if (m_setLogging == u"Yes"_s) {
        step([&] {
            m_lists.LogInvalidAddress(address,
                                      u"Outlook:Contacts\\"_s + *subFolder + u" ("_s + LangText(Text::ContactName)
                                          + u':' + firstName + u' ' + lastName + u')');
        });
    }
    m_lists.countInvalidAddress();
}

}   // namespace contacts
