#pragma once

#include "CheckedCount.h"
#include "ContactListModel.h"
#include "ContactTreeModel.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace contacts {

// Appends one rejected address with the place it came from to the activity log; may throw.
using LogInvalidAddressFn = std::function<void(const QString &value, const QString &source)>;

// The contacts side of one sending dialog: the tree (TreeView1), the contact lists (ListView1;
// list 0 is the template that never holds rows), the list in front, the ticked count and the
// rejected-address state. Owns its models; lists are never removed.
class ContactLists final : public QObject
{
    Q_OBJECT

public:
    explicit ContactLists(LogInvalidAddressFn logInvalidAddress, QObject *parent = nullptr);

    ContactTreeModel &tree() { return m_tree; }
    const ContactTreeModel &tree() const { return m_tree; }
    // Lists 0 to FolderCount; any other number throws mm::Error.
    ContactListModel &list(qint16 number) const;
    // The list in front: list ActiveFolder.
    ContactListModel &activeList() const { return list(m_activeFolder); }
    CheckedCount &checkCount() { return m_checkCount; }
    const CheckedCount &checkCount() const { return m_checkCount; }

    // The highest list number made so far.
    qint16 FolderCount() const { return qint16(m_lists.size() - 1); }
    // The list in front; 0 (the template) until a node is clicked.
    qint16 ActiveFolder() const { return m_activeFolder; }

    // Raises FolderCount and makes list FolderCount with list 0's column titles; returns its
    // number. Throws mm::Error (Overflow) when there are 32,767 lists; nothing changes then.
    qint16 newList();
    // newList, then its node with `text` as the last child of the node of parentList (0: a
    // top-level node).
    qint16 addList(const QString &text, qint16 parentList);

    // The click on a node: brings its list to the front, sorted by the list's present sort
    // column and order, and makes it ActiveFolder. A node-less index changes nothing.
    void NodeClick(const QModelIndex &node);
    // Check All (Command4) and Uncheck All (Command8, Command5): the list in front only.
    void checkAll();
    void uncheckAll();
    // The six column titles of every list, and of the lists made later.
    void setHeaders(const QStringList &headers);

    // Non-blank invalid addresses met since the last report, logged or not.
    qint32 InvalidCount() const { return m_invalidCount; }
    void countInvalidAddress() { ++m_invalidCount; }
    // Whether an address was logged since the last report.
    bool InvalidLogged() const { return m_invalidLogged; }
    // Appends the rejected address to the activity log, then sets InvalidLogged.
    void LogInvalidAddress(const QString &value, const QString &source);
    // When an address was logged: the report (text 42 with the log's path, CR LF, text 43 with
    // InvalidCount); InvalidCount and InvalidLogged start again. Otherwise nothing. The path
    // goes into "{0}" after the lookup, so a comma in it does not cut it short.
    std::optional<QString> takeInvalidReport(const QString &logPath);

    // A contact folder with more items than a list can hold: the first maxRows were listed.
    struct OverLimit {
        QString folder;
        int items = 0;
    };
    void noteOverLimit(const QString &folder, int items) { m_overLimit.append({folder, items}); }
    // The folders noted since the last call; the list starts again.
    QList<OverLimit> takeOverLimit() { return std::exchange(m_overLimit, {}); }

signals:
    // A node click changed the list in front: the dialog shows activeList().
    void activeFolderChanged(qint16 list);

private:
    LogInvalidAddressFn m_logInvalidAddress;
    ContactTreeModel m_tree;
    std::vector<ContactListModel *> m_lists;   // owned through their QObject parent
    CheckedCount m_checkCount;
    qint16 m_activeFolder = 0;
    qint32 m_invalidCount = 0;
    bool m_invalidLogged = false;
    QList<OverLimit> m_overLimit;
};

}   // namespace contacts
