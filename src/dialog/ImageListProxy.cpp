/*
 * Keeps two icons drawn once in the constructor and picks one for a decoration request by the
 * number the base model gives under contacts::ImageRole; other numbers, or none, show no picture.
 */
#include "ImageListProxy.h"

#include "Pictures.h"
#include "contacts/ContactListModel.h"

namespace dialog {

ImageListProxy::ImageListProxy(QObject *parent)
    : QIdentityProxyModel(parent), m_folder(folderPicture()), m_contactCard(contactCardPicture())
{
}

QVariant ImageListProxy::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DecorationRole)
        return QIdentityProxyModel::data(index, role);
    switch (QIdentityProxyModel::data(index, contacts::ImageRole).toInt()) {
    case 1: return m_folder;
    case 3: return m_contactCard;
    default: return {};
    }
}

}   // namespace dialog
