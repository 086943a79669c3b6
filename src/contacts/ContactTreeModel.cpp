/*
 * Keeps the contact lists as a tree behind Qt's item model interface. The nodes lie in one vector,
 * and a model index carries a node's position there as its internal id, so parents, children and
 * the key lookup refer to nodes by number. Ids and rows stay valid because addNode only appends.
 */
#include "ContactTreeModel.h"

#include "ContactListModel.h"
#include "host/Error.h"

using namespace Qt::StringLiterals;

namespace contacts {

QString nodeKey(qint16 list)
{
    return u"xyz "_s + QString::number(list);
}

// An invalid index stands for the invisible root. The id is used unchecked, so a valid index must
// come from this model.
const std::vector<int> &ContactTreeModel::children(const QModelIndex &parent) const
{
    return parent.isValid() ? m_nodes[size_t(parent.internalId())].children : m_topLevel;
}

QModelIndex ContactTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const std::vector<int> &siblings = children(parent);
    if (size_t(row) >= siblings.size())
        return {};
    return createIndex(row, column, quintptr(siblings[size_t(row)]));
}

QModelIndex ContactTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int parentId = m_nodes[size_t(child.internalId())].parent;
    if (parentId < 0)
        return {};
    return createIndex(m_nodes[size_t(parentId)].row, 0, quintptr(parentId));
}

int ContactTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(children(parent).size());
}

int ContactTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ContactTreeModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes and those of another model before the id is used as a position in
    // m_nodes.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return m_nodes[size_t(index.internalId())].text;
    if (role == ImageRole)
        return 1;
    return {};
}

Qt::ItemFlags ContactTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Both checks throw before beginInsertRows, so a refused node leaves the model unchanged. In an
// empty tree, list 1 under parent 0 gets id 0 and row 0; list 2 under list 1 then gets id 1,
// parent id 0 and row 0.
void ContactTreeModel::addNode(qint16 list, const QString &text, qint16 parentList)
{
    const QString key = nodeKey(list);
    if (m_byKey.contains(key))
        throw mm::Error(u"The contact tree has a node %1 already."_s.arg(key));
    QModelIndex parentIndex;
    int parentId = -1;
    if (parentList != 0) {
        parentIndex = node(parentList);
        if (!parentIndex.isValid())
            throw mm::Error(u"The contact tree has no node %1."_s.arg(nodeKey(parentList)));
        parentId = int(parentIndex.internalId());
    }
    const int row = int(children(parentIndex).size());
    const int id = int(m_nodes.size());
    // Views must hear of the new row before the data changes, and endInsertRows may follow only
    // once the vector, the child list and the key map agree.
    beginInsertRows(parentIndex, row, row);
    m_nodes.push_back(Node{key, text, parentId, row, {}});
    if (parentId < 0)
        m_topLevel.push_back(id);
    else
        m_nodes[size_t(parentId)].children.push_back(id);
    m_byKey.insert(key, id);
    endInsertRows();
}

QString ContactTreeModel::key(const QModelIndex &node) const
{
    return node.isValid() ? m_nodes[size_t(node.internalId())].key : QString();
}

qint16 ContactTreeModel::listNumber(const QModelIndex &node) const
{
    const QString text = key(node);
    // In "xyz 12" the space is at 3, so the text from 4 on gives 12. For an empty key indexOf
    // gives -1, and the empty text reads as 0.
    return text.mid(text.indexOf(u' ') + 1).toShort();
}

QModelIndex ContactTreeModel::node(qint16 list) const
{
    const auto found = m_byKey.constFind(nodeKey(list));
    if (found == m_byKey.cend())
        return {};
    return createIndex(m_nodes[size_t(*found)].row, 0, quintptr(*found));
}

}   // namespace contacts
