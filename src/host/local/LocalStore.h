#pragma once

#include "FolderIndex.h"
#include "MailFolder.h"
#include "Maildir.h"
#include "Outbox.h"
#include "RunDatabase.h"
#include "ServerSizes.h"
#include "host/Items.h"
#include "host/Result.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace host::local {

// The local mail store: a folder holding Contacts/ (vCard folders), Sent Items/, Outbox/,
// Drafts/ and Failed/ (Maildir folders; Outbox/ also keeps the servers' SIZE), Runs/ (a folder per
// mailing run with its template) and store.db (the runs' rows and their states, and the index of
// the mail folders). One program uses a store at a time.
class LocalStore
{
public:
    // Opens the store at `root`, creating what is missing. Fails when the folders cannot be
    // made or another program has the store open.
    static mm::Result<std::unique_ptr<LocalStore>> open(const QString &root, maildir::Sync sync = maildir::Sync::No);

    // $XDG_DATA_HOME/corvane-mass-mailer/store (~/.local/share/...).
    static QString defaultRoot();

    QString root() const { return m_root; }
    maildir::Sync sync() const { return m_sync; }
    QString contactsPath() const { return contactsPathOf(m_root); }
    // The contact folders of the store at `root`, for readers that need not open the store.
    static QString contactsPathOf(const QString &root);

    // olFolderContacts or olFolderSentMail; anything else throws mm::Error.
    std::shared_ptr<Folder> GetDefaultFolder(int folderType) const;
    std::shared_ptr<MailFolder> mailFolder(const QString &relativePath) const;

    Outbox &outbox() { return m_outbox; }
    // The mailing runs and the state of their rows (store.db).
    RunDatabase &runs() { return *m_runs; }
    // The largest message each server said it takes, as its transports record it.
    const std::shared_ptr<ServerSizes> &serverSizes() const { return m_serverSizes; }
    // What the mail folders hold (store.db), as the lists show it.
    FolderIndex &index() { return m_index; }

    // Writes a draft: a new file in Drafts when `path` is empty, else over `path`. Returns its path.
    mm::Result<QString> saveDraft(const MimeMessage &message, const QString &path = {});
    // Deletes a message file of a folder (Drafts, Failed, a sent-items folder) with its index entry.
    mm::Result<> removeMessage(const QString &folder, const QString &name);

private:
    LocalStore(QString root, maildir::Sync sync, std::unique_ptr<QLockFile> lock, std::unique_ptr<RunDatabase> runs);

    QString m_root;
    maildir::Sync m_sync;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<RunDatabase> m_runs;
    FolderIndex m_index;
    Outbox m_outbox;
    std::shared_ptr<ServerSizes> m_serverSizes;
};

}   // namespace host::local
