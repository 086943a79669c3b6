/*
 * Converts the description to UTF-8 at construction, so what() returns storage the exception owns.
 */
#include "Error.h"

namespace mm {

Error::Error(QString description, ErrorKind kind)
    : m_description(std::move(description)), m_utf8(m_description.toUtf8()), m_kind(kind)
{
}

const char *Error::what() const noexcept
{
    return m_utf8.constData();
}

}   // namespace mm
