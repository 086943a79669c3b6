#pragma once

#include <QIcon>
#include <QIdentityProxyModel>

namespace dialog {

// Shows the entries of a contact model (tree or list) with the ImageList1 picture the model
// names under contacts::ImageRole as their decoration: 1 a folder, 3 a contact card. All else
// passes through unchanged, ticks included.
class ImageListProxy final : public QIdentityProxyModel
{
    Q_OBJECT

public:
    explicit ImageListProxy(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QIcon m_folder;
    QIcon m_contactCard;
};

}   // namespace dialog
