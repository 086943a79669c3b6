#pragma once

#include "host/Result.h"
#include "host/local/ContactFiles.h"
#include "host/local/VCard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace app {

// Contacts read from a CSV file (an address book exported by a mail program or a table): the
// first line names the fields; the separator is the one of ",", ";" and tab that splits that
// line into most fields; fields may be quoted ("a ""b""", line breaks inside quotes). The
// text is UTF-8 (with or without BOM) when valid, else Windows-1252.
struct CsvContacts {
    QList<host::local::VCard> contacts;
    QStringList problems;   // each row left out, and why
};

// The e-mail field is found by its name (EMail, E-Mail, Mail, E-mail Address, ...), and so are
// the first and last name, the full name, the company and the job title; an error that lists
// the fields when no e-mail field is there. Rows without an address are left out and named.
// `source` names the file in the texts.
mm::Result<CsvContacts> readCsvContacts(const QByteArray &data, const QString &source);

// Imports a contacts file into the contact folder at folderPath: a CSV file (by its ".csv"
// suffix, read as above, each row a new contact) or a vCard file (one card or many). An error
// when the file cannot be read or holds nothing to import; what was left out is in the result.
// Writes a file per contact: run it off the window thread.
mm::Result<host::local::ImportResult> importContactsFile(const QString &path, const QString &folderPath);

}   // namespace app
