#pragma once

#include "host/Items.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace host::local {

class MailFolder;

class MailFolderCollection final : public FolderCollection
{
public:
    explicit MailFolderCollection(const MailFolder &owner) : m_owner(owner) {}
    int Count() override;
    std::shared_ptr<Folder> Item(int index) override;
    std::shared_ptr<Folder> Add(const QString &name) override;

private:
    const MailFolder &m_owner;
};

class MailItemCollection final : public ItemCollection
{
public:
    explicit MailItemCollection(const MailFolder &owner) : m_owner(owner) {}
    int Count() override;
    // The message parsed from its file; a file that is no message throws.
    std::shared_ptr<host::Item> Item(int index) override;

private:
    const QStringList &files();

    const MailFolder &m_owner;
    std::optional<QStringList> m_files;   // listed at first use
};

// A mail folder of the local store: a Maildir directory, sub-folders nested inside it.
class MailFolder final : public Folder
{
public:
    // storeRoot: the store's root directory; relativePath: this folder below it ("Sent Items/x").
    MailFolder(QString storeRoot, QString relativePath);

    QString Name() const override;
    FolderCollection &Folders() override { return m_folders; }
    ItemCollection &Items() override { return m_items; }

    QString storeRoot() const { return m_storeRoot; }
    QString relativePath() const { return m_relativePath; }
    QString path() const;
    // The sub-folder of that name (not checked for existence).
    std::shared_ptr<MailFolder> child(const QString &name) const;

private:
    QString m_storeRoot;
    QString m_relativePath;
    MailFolderCollection m_folders{*this};
    MailItemCollection m_items{*this};
};

}   // namespace host::local
