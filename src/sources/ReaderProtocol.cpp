#include "ReaderProtocol.h"

namespace sources {

QDataStream &operator<<(QDataStream &stream, const Field &field)
{
    return stream << field.name << qint32(field.column);
}

QDataStream &operator>>(QDataStream &stream, Field &field)
{
    qint32 column = 0;
    stream >> field.name >> column;
    field.column = column;
    return stream;
}

}   // namespace sources

namespace sources::protocol {

QDataStream &operator<<(QDataStream &stream, const Request &request)
{
    return stream << request.kind << request.operation << request.path << request.table << request.address
                  << request.merge << request.language << request.programFolder;
}

QDataStream &operator>>(QDataStream &stream, Request &request)
{
    return stream >> request.kind >> request.operation >> request.path >> request.table >> request.address
        >> request.merge >> request.language >> request.programFolder;
}

}   // namespace sources::protocol
