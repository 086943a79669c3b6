#pragma once

#include "mm_hostapi_export.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace mm {

// What kind of failure a routine raised to its caller; callers that decide on the kind
// (for example "file not found" while loading a language) test it, the rest show the text.
enum class ErrorKind {
    General,
    FileNotFound,
    Overflow,
    SubscriptOutOfRange,
    FileAccess,
};

// The one exception of the system: a routine that fails "to its caller" throws it, and the
// handler that decides (a button, the send command, the engine) catches it.
class MM_HOSTAPI_EXPORT Error : public std::exception
{
public:
    explicit Error(QString description, ErrorKind kind = ErrorKind::General);

    const QString &description() const noexcept { return m_description; }
    ErrorKind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override;

private:
    QString m_description;
    QByteArray m_utf8;
    ErrorKind m_kind;
};

}   // namespace mm
