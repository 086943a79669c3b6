#include "AddressImport.h"

#include "ContactLists.h"
#include "IsValidEmail.h"
#include "host/Error.h"
#include "host/TextUtil.h"
#include "language/Language.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using language::LangText;

namespace contacts {
namespace {

// Line numbers are 16-bit.
constexpr qint16 maxLines = 32767;

QString readAddressFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw mm::Error(u"The file %1 cannot be opened: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()),
                        mm::ErrorKind::FileAccess);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw mm::Error(u"The file %1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()),
                        mm::ErrorKind::FileAccess);
    mm::Result<QString> text = host::decodeDataFile(bytes);
    if (!text)
        throw mm::Error(text.error());
    return std::move(text).value();
}

} // namespace

QString addressFileFilter()
{
    return LangText(71) + u" (*.txt)|*.txt|"_s + LangText(74) + u" (*.*)|*.*"_s;
}

ImportedList ImportAddressFile(ContactLists &lists, const QString &path, const QString &logPath)
{
    const qint16 number = lists.addList(path.mid(path.lastIndexOf(u'/') + 1), 0);
    ContactListModel &list = lists.list(number);
    qint16 lineNumber = 0;
    for (QString line : host::splitLines(readAddressFile(path))) {
        if (lineNumber == maxLines)
            throw mm::Error(u"An address file can have at most %1 lines."_s.arg(maxLines), mm::ErrorKind::Overflow);
        ++lineNumber;
        if (IsValidEmail(line)) {
            list.addRow({line, {}, {}, {}, {}, {}});
        } else if (!line.isEmpty()) {
            lists.LogInvalidAddress(line, path + u' ' + LangText(75) + u": "_s + QString::number(lineNumber));
            lists.countInvalidAddress();
        }
    }
    return {number, lists.takeInvalidReport(logPath)};
}

} // namespace contacts
