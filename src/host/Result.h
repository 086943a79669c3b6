#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace mm {

// The error side of a Result: a description a user can read.
struct ResultError {
    QString text;
};

// A value or the description of an ordinary failure (a missing file, a refused message).
template <typename T = void>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(ResultError error) : m_error(std::move(error.text)) {}

    explicit operator bool() const { return m_value.has_value(); }
    bool ok() const { return m_value.has_value(); }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(ResultError error) : m_failed(true), m_error(std::move(error.text)) {}

    explicit operator bool() const { return !m_failed; }
    bool ok() const { return !m_failed; }
    const QString &error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

}   // namespace mm
