#pragma once

#include "ContactLists.h"

#include <QString>

#include <functional>
#include <memory>

namespace host {
class Application;
class Folder;
class ItemCollection;
class ObjectFactory;
}   // namespace host

namespace contacts {

// The Sent Items sub-folder that sent copies are filed in.
inline const QString sentFolderName = QStringLiteral("Corvane Mass Mailer");

// What the contact reading needs of the world around it.
struct LoadPorts {
    host::ObjectFactory &factory;                          // the application and the SafeContactItem wrappers
    std::function<void(int maximum)> setProgressMaximum;   // the splash window's bar PB1
    std::function<void()> advanceProgress;                 // raises PB1's value by one
};

// Reads the default contacts folder and every folder below it into the tree and the lists of
// `lists`, once per dialog, and makes sure Sent Items has its sub-folder for sent copies.
// Contacts with a valid address become rows; non-blank invalid ones are counted and logged
// (always for the default folder, for the folders below it only when setLogging is "Yes").
class ContactLoader
{
public:
    ContactLoader(LoadPorts ports, ContactLists &lists, QString setLogging);

    // CheckForFolder, LoadContacts, then the node click on the first node. Always true.
    // Errors met while getting the application, the name space or Sent Items reach the caller.
    bool StartProcedure();
    // Adds sentFolderName below Sent Items; a failing add (it exists already) is ignored.
    void CheckForFolder();
    // List 1 and its top-level node for the default contacts folder, its items, then its
    // sub-folders. A step that fails is left out and the next one runs: an unreadable contact,
    // or one whose row cannot be added, is skipped; a property that cannot be read is empty.
    void LoadContacts();
    // A list and a node (under the node of parentList) for every sub-folder of `folder`, in
    // pre-order; the folders below a sub-folder are read before its own items. The first error
    // ends this call: the rest of that sub-folder and its later siblings are left out.
    void LoadSubFolders(host::Folder &folder, qint16 parentList);
    // The number of items of `contacts` and of all folders below it. It counts through the
    // folder object the reading then uses, so each folder's items are listed once.
    double CntCount(host::Folder &contacts);
    // Adds the item counts of `folder` and of all folders below it to ProgressTotal.
    void GetCount(host::Folder &folder);

    // The application, once LoadContacts got it; null before or when that failed.
    const std::shared_ptr<host::Application> &goOutlook() const { return m_goOutlook; }

private:
    // subFolder: the name of the folder read, null for the default contacts folder.
    // skipFailingSteps: a failing step is left out (LoadContacts), else its error goes on.
    void readItems(host::ItemCollection &items, qint16 list, const QString *subFolder, bool skipFailingSteps);
    void readItem(host::ItemCollection &items, int number, qint16 list, const QString *subFolder,
                  bool skipFailingSteps);

    LoadPorts m_ports;
    ContactLists &m_lists;
    QString m_setLogging;
    std::shared_ptr<host::Application> m_goOutlook;
    double m_progressTotal = 0;
};

}   // namespace contacts
