#pragma once

#include <QAbstractItemModel>
#include <QHash>

#include <vector>

namespace contacts {

// The contact tree (TreeView1): one node per contact list, keyed "xyz " + the list number,
// showing the folder's or the imported file's name. Nodes are only ever added.
class ContactTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // The node's text; ImageRole gives picture 1 (a folder).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Adds the node of list `list` as the last child of the node of `parentList` (0: a
    // top-level node). Throws mm::Error when the list has a node already or the parent has none.
    void addNode(qint16 list, const QString &text, qint16 parentList);

    QString key(const QModelIndex &node) const;
    // The number after the first space of the node's key; 0 for no node.
    qint16 listNumber(const QModelIndex &node) const;
    // The node of list `list`; invalid when it has none.
    QModelIndex node(qint16 list) const;

private:
    struct Node {
        QString key;
        QString text;
        int parent;   // index into m_nodes; -1 for a top-level node
        int row;      // position among its siblings
        std::vector<int> children;
    };

    const std::vector<int> &children(const QModelIndex &parent) const;

    std::vector<Node> m_nodes;
    std::vector<int> m_topLevel;
    QHash<QString, int> m_byKey;
};

// "xyz " followed by the list number in decimal.
QString nodeKey(qint16 list);

}   // namespace contacts
