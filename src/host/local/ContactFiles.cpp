/*
 * Reads and changes the vCard files of contact folders. listContacts hands out a file path and a
 * position with each contact; updateContact and removeContact take these back and go through
 * changeCard, which reads the file again and swaps one byte range. New cards, typed or imported,
 * get a free name from newFileName and are written by writeWhole. Nothing is cached between calls.
 */
#include "ContactFiles.h"

#include "FolderTree.h"
#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

mm::Result<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mm::ResultError{u"The contact file %1 cannot be read: %2"_s.arg(shown(path), file.errorString())};
    return file.readAll();
}

mm::Result<> writeWhole(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // A short write counts as a failure. Without commit() the temporary file is dropped and the
    // old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return mm::ResultError{u"The contact file %1 cannot be written: %2"_s.arg(shown(path), file.errorString())};
    return {};
}

// A file name for a new card in the folder: its UID where that makes a plain name, else a new
// one; never a name that is taken.
QString newFileName(const QString &folderPath, const QString &uid)
{
    // No slash passes, so a UID from a foreign card cannot lead out of the folder; a leading dot
    // is refused below because it would hide the file.
    static const QRegularExpression plain(u"^[A-Za-z0-9@._-]{1,100}$"_s);
    QString base = plain.match(uid).hasMatch() && !uid.startsWith(u'.')
        ? uid
        : QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString name = base + u".vcf"_s;
    // With abc.vcf and abc-2.vcf taken, the loop ends at abc-3.vcf.
    for (int n = 2; QFileInfo::exists(QDir(folderPath).filePath(name)); ++n)
        name = u"%1-%2.vcf"_s.arg(base).arg(n);
    return name;
}

// The file with the card at `position` replaced by what `change` makes of it (nothing: the card
// goes); the rest of the file stays byte for byte. A file whose only card goes is removed.
template <typename Change>
mm::Result<> changeCard(const QString &filePath, int position, Change change)
{
    const auto data = readWhole(filePath);
    if (!data)
        return mm::ResultError{data.error()};
    const auto ranges = cardRanges(*data);
    // The file was read afresh, so a position from an earlier listing may lie past its end by now.
    if (position < 1 || position > ranges.size())
        return mm::ResultError{u"The contact file %1 has no card %2 (any more): it was changed meanwhile. Open the "
                               "contact again."_s.arg(shown(filePath))
                                   .arg(position)};
    const auto [start, length] = ranges[position - 1];
    const QByteArray changed = change(data->mid(start, length));
    // An empty result means removal. With other cards in the file it just cuts the range out, so
    // removing card 2 of 3 makes the third card number 2.
    if (changed.isEmpty() && ranges.size() == 1) {
        if (!QFile::remove(filePath))
            return mm::ResultError{u"The contact file %1 cannot be removed."_s.arg(shown(filePath))};
        return {};
    }
    QByteArray text = *data;
    return writeWhole(filePath, text.replace(start, length, changed));
}

}   // namespace

QList<CardAt> cardsOf(const QByteArray &data)
{
    QList<CardAt> cards;
    const QByteArrayList texts = cardTexts(data);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each card is read from its own text, so a broken one fails alone and still takes up its
        // number.
        auto read = readVCards(texts[i]);
        cards.append(
            {int(i + 1),
             read.empty() ? mm::Result<VCard>(mm::ResultError{u"the card is empty"_s}) : std::move(read.front())});
    }
    return cards;
}

// Faults are handled per level: an unreadable folder ends the listing, while an unreadable file or
// card is passed over and the rest is still listed.
QList<ContactEntry> listContacts(const QString &folderPath, QStringList *problems)
{
    QList<ContactEntry> contacts;
    QStringList files;
    try {
        files = sortedEntries(folderPath, QDir::Files);
    } catch (const mm::Error &error) {
        if (problems)
            problems->append(error.description());
        return contacts;
    }
    for (const QString &name : std::as_const(files)) {
        if (!name.endsWith(u".vcf"_s, Qt::CaseInsensitive))
            continue;
        const QString path = QDir(folderPath).filePath(name);
        const auto data = readWhole(path);
        if (!data) {
            if (problems)
                problems->append(data.error());
            continue;
        }
        const QList<CardAt> cards = cardsOf(*data);
        for (const CardAt &card : cards) {
            if (!card.card) {
                if (problems)
                    problems->append(u"%1, card %2: %3"_s.arg(shown(path)).arg(card.position).arg(card.card.error()));
            } else if (!card.card->isGroup) {
                // Group cards are passed over without a problem, yet they count in the position: a
                // contact right behind a leading group card has position 2.
                contacts.append({*card.card, path, card.position});
            }
        }
    }
    return contacts;
}

QStringList contactFolders(const QString &contactsRoot)
{
    QStringList folders{QString()};
    // The list is also the queue: what lies below entry i goes in right behind it, so parents come
    // before their children. From "", A, B, with X inside A, it becomes "", A, A/X, B.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        QStringList below;
        try {
            for (const QString &name : sortedEntries(QDir(contactsRoot).filePath(folders[i]), QDir::Dirs))
                below.append(folders[i].isEmpty() ? name : folders[i] + u'/' + name);
        } catch (const mm::Error &) {
            continue;   // a folder that cannot be read has no sub-folders to offer
        }
        for (qsizetype j = 0; j < below.size(); ++j)
            folders.insert(i + 1 + j, below[j]);
    }
    return folders;
}

mm::Result<QString> addContact(const QString &folderPath, VCard card)
{
    if (card.uid.isEmpty())
        card.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = QDir(folderPath).filePath(newFileName(folderPath, card.uid));
    if (const auto written = writeWhole(path, writeVCard(card)); !written)
        return mm::ResultError{written.error()};
    return path;
}

mm::Result<> updateContact(const QString &filePath, int position, const VCard &card)
{
    return changeCard(filePath, position, [&card](const QByteArray &text) { return updatedVCard(text, card); });
}

mm::Result<> removeContact(const QString &filePath, int position)
{
    // The empty text tells changeCard to drop the card.
    return changeCard(filePath, position, [](const QByteArray &) { return QByteArray(); });
}

mm::Result<ImportResult> importVCards(const QString &folderPath, const QByteArray &data, const QString &source)
{
    ImportResult result;
    const QByteArrayList texts = cardTexts(data);
    if (texts.isEmpty())
        return mm::ResultError{u"%1 holds no contact card (BEGIN:VCARD ... END:VCARD)."_s.arg(source)};
    // cardsOf cuts the data with cardTexts too, so position - 1 finds the card's own text in
    // texts.
    const QList<CardAt> cards = cardsOf(data);
    for (const CardAt &card : cards) {
        if (!card.card) {
            result.problems.append(u"%1, card %2: %3"_s.arg(source).arg(card.position).arg(card.card.error()));
            continue;
        }
        // Written as it came, with every line; a card without a line end at its end gets one.
        const QByteArray &text = texts[card.position - 1];
        // The name is sought after the previous card was written: two cards with UID u become
        // u.vcf and u-2.vcf.
        const QString path = QDir(folderPath).filePath(newFileName(folderPath, card.card->uid));
        // A failed write ends the import with an error; contacts written before it stay.
        if (const auto written = writeWhole(path, text.endsWith('\n') ? text : text + "\r\n"); !written)
            return mm::ResultError{written.error()};
        ++result.added;
    }
    return result;
}

}   // namespace host::local
