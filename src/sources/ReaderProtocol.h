#pragma once

#include "SourceReader.h"

#include <QDataStream>
#include <QList>
#include <QString>

namespace sources {

// Fields cross the pipe inside lists, so their operators live beside Field for lookup.
QDataStream &operator<<(QDataStream &stream, const Field &field);
QDataStream &operator>>(QDataStream &stream, Field &field);

}   // namespace sources

// What the add-in and the helper program mm_source_reader say to each other. The add-in writes
// one Request to the helper's standard input; the helper answers on its standard output with
// tagged items (Tables, Fields or Records, a record as its row number and its values) and ends
// with Done or Failed plus an error text.
namespace sources::protocol {

inline constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

enum class FileKind : quint8 { Workbook = 1, Database = 2 };
enum class Operation : quint8 { Tables = 1, Fields = 2, Read = 3 };
enum class Tag : quint8 { Tables = 1, Fields = 2, Record = 3, Done = 4, Failed = 5 };

struct Request {
    FileKind kind = FileKind::Workbook;
    Operation operation = Operation::Tables;
    QString path;
    QString table;
    Field address;
    QList<Field> merge;
    // The language the add-in shows and the program folder it loaded it from, for the helper's
    // messages; no language: English.
    QString language;
    QString programFolder;
};

QDataStream &operator<<(QDataStream &stream, const Request &request);
QDataStream &operator>>(QDataStream &stream, Request &request);

}   // namespace sources::protocol
