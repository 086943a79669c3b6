#pragma once

#include <QString>

#include <optional>

namespace contacts {

class ContactLists;

// The filter of the open-file dialog for address files: text files first, then all files.
QString addressFileFilter();

// A line of an address file: a bare address, or a name and an address as mail programs copy
// them out: `Ann Smith <ann@example.org>`, `"Smith, Ann" <ann@example.org>` (quotes and their
// \" escapes removed). `address` is the text between the last "<" and a final ">", else the
// whole line; neither is checked here.
struct NamedAddress {
    QString name;
    QString address;
};
NamedAddress splitNamedAddress(const QString &line);

// An address file that was read to its end.
struct ImportedList {
    qint16 list;                     // the new list; its node is lists.tree().node(list)
    std::optional<QString> report;   // the rejected-address report to show, when an address was logged
};

// Reads the address file at `path` (one address per line; lines end at CR LF, CR or LF; read as
// TextFileReader says, a line of at most maxLineLength characters) into a new list with a new top-level node named after the file (the text
// after the last "/"). A valid line becomes an unchecked row without its surrounding spaces;
// a line with a name (splitNamedAddress) gives its name as the row's Name and Full Name;
// an invalid non-blank line is logged with its line number, whatever the Logging setting, and
// counted; blank lines leave no trace. Then takes the report (with logPath, the activity log's
// path). The new list is not brought to the front: the dialog shows the report first, then
// runs the node click. Throws mm::Error when the file cannot be read, a row cannot be added or
// an address cannot be logged; the node, the list and the rows added until then stay, and so do
// InvalidCount and InvalidLogged.
ImportedList ImportAddressFile(ContactLists &lists, const QString &path, const QString &logPath);

}   // namespace contacts
