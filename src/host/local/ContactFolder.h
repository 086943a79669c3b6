#pragma once

#include "VCard.h"
#include "host/Items.h"

#include <memory>
#include <optional>
#include <vector>

namespace host::local {

// A contact folder of the local store, over a directory: its sub-folders are the
// sub-directories, its items the cards of its ".vcf" files (the suffix in any case), so an
// address book kept as a vdir is read as it is, also through a symbolic link. Names that
// start with "." are hidden and not read. Sub-folders and files are ordered by name without regard to case, names equal
// that way by their exact text; the cards of a file keep their order in it. Each list is
// read once per folder object, at its first use.
class ContactFolder final : public host::Folder
{
public:
    explicit ContactFolder(QString path);

    QString Name() const override;
    host::FolderCollection &Folders() override;
    host::ItemCollection &Items() override;

private:
    class SubFolders final : public host::FolderCollection
    {
    public:
        explicit SubFolders(QString path) : m_path(std::move(path)) {}
        int Count() override;
        std::shared_ptr<host::Folder> Item(int index) override;
        // Throws mm::Error when the name is taken (by a folder or a file) or cannot be a folder
        // name: empty, starting with "." (hidden) or holding "/".
        std::shared_ptr<host::Folder> Add(const QString &name) override;

    private:
        std::vector<std::shared_ptr<ContactFolder>> &folders();

        QString m_path;
        std::optional<std::vector<std::shared_ptr<ContactFolder>>> m_folders;   // read at first use
    };

    // Item(i) of a card that could not be read throws mm::Error naming the file and the fault.
    // A contact's Email1EntryID is "uid:" + its UID, or, for a card without UID,
    // "file:" + file name + "#" + the card's 1-based position in the file.
    class Cards final : public host::ItemCollection
    {
    public:
        explicit Cards(QString path) : m_path(std::move(path)) {}
        int Count() override;
        std::shared_ptr<host::Item> Item(int index) override;

    private:
        struct Entry {
            QString fileName;
            int position;   // 1-based, within the file
            mm::Result<VCard> card;
        };
        const std::vector<Entry> &entries();

        QString m_path;
        std::optional<std::vector<Entry>> m_entries;   // read at first use
    };

    QString m_path;
    SubFolders m_folders;
    Cards m_items;
};

}   // namespace host::local
