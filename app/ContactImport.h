#pragma once

#include "host/Result.h"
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

}   // namespace app
