/*
 * Fills an empty contacts folder from the program's resources and adds one draft, then tells the
 * caller where the draft is. createDemoStore() opens the store for the length of the call and
 * copies through copyResource(). The first failure ends the work and is returned.
 */
#include "DemoStore.h"

#include "host/local/LocalStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace app {
namespace {

const QString demoResources = u":/demo"_s;
const QString draftName = u"demo-draft.eml"_s;

mm::Result<> copyResource(const QString &from, const QString &to)
{
    // QFile::copy() does not overwrite, so an existing target counts as a failure.
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to))
        return mm::ResultError{u"The demo file %1 cannot be written."_s.arg(QDir::toNativeSeparators(to))};
    // Resource files are read-only; the copies belong to the user.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return {};
}

}   // namespace

mm::Result<QString> createDemoStore(const QString &root)
{
    auto opened = host::local::LocalStore::open(root);
    if (!opened)
        return mm::ResultError{opened.error()};
    const std::unique_ptr<host::local::LocalStore> store = std::move(opened).value();
    const QDir contacts(store->contactsPath());
    const QString draft = QDir(store->mailFolder(u"Drafts"_s)->path()).filePath(u"cur/"_s + draftName);
    if (contacts.isEmpty()) {
        const QString source = demoResources + u"/Contacts"_s;
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // The path below the source is kept: Friends/a.vcf there becomes Friends/a.vcf in the
            // store's contacts.
            if (auto copied = copyResource(file, contacts.filePath(QDir(source).relativeFilePath(file))); !copied)
                return mm::ResultError{copied.error()};
        }
        if (auto copied = copyResource(demoResources + u'/' + draftName, draft); !copied)
            return mm::ResultError{copied.error()};
    }
    // On a store with contacts the draft may be gone; then the result is empty, not an error.
    return QFileInfo::exists(draft) ? draft : QString();
}

}   // namespace app
