/*
 * Turns a text file of addresses into a new contact list with its own tree node. Each line the
 * reader delivers is split into name and address, then tested: a valid one becomes a row, a
 * non-blank invalid one is logged and counted in ContactLists. The report is taken last, so it
 * covers the whole file.
 */
#include "AddressImport.h"

#include "ContactLists.h"
#include "IsValidEmail.h"
#include "TextFileReader.h"
#include "host/Error.h"
#include "host/TextUtil.h"
#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace contacts {
namespace {

// Line numbers are 16-bit.
constexpr qint16 maxLines = 32767;

}   // namespace

NamedAddress splitNamedAddress(const QString &line)
{
    const QString trimmed = host::trimSpaces(line);
    const qsizetype open = trimmed.lastIndexOf(u'<');
    if (open < 0 || !trimmed.endsWith(u'>'))
        return {QString(), line};
    QString name = trimmed.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2).replace(u"\\\""_s, u"\""_s);
    return {name, trimmed.mid(open + 1, trimmed.size() - open - 2)};
}

QString addressFileFilter()
{
    return LangText(Text::TextFiles) + u" (*.txt)|*.txt|"_s + LangText(Text::AllFiles) + u" (*.*)|*.*"_s;
}

ImportedList ImportAddressFile(ContactLists &lists, const QString &path, const QString &logPath)
{
    // The list is made before the file is opened. Without a "/", lastIndexOf gives -1 and the
    // whole path becomes the node's text.
    const qint16 number = lists.addList(path.mid(path.lastIndexOf(u'/') + 1), 0);
    ContactListModel &list = lists.list(number);
    // The file is read a piece at a time: a long file never sits in memory whole.
    const mm::Result<void> read = readLines(path, [&](QString line, qint64 lineNumber) {
        if (lineNumber > maxLines)
            throw mm::Error(u"An address file can have at most %1 lines."_s.arg(maxLines), mm::ErrorKind::Overflow);
        NamedAddress named = splitNamedAddress(line);
        if (IsValidEmail(named.address)) {
            // No key is passed, so repeated addresses each get a row.
            list.addRow({named.address, named.name, {}, {}, {}, named.name});
        } else if (line = host::trimSpaces(line); !line.isEmpty()) {
            // Logging comes first: if it throws, the address is not counted.
            lists.LogInvalidAddress(line, path + u' ' + LangText(Text::Line) + u": "_s + QString::number(lineNumber));
            lists.countInvalidAddress();
        }
        return true;
    });
    if (!read)
        throw mm::Error(read.error(), mm::ErrorKind::FileAccess);
    return {number, lists.takeInvalidReport(logPath)};
}

}   // namespace contacts
