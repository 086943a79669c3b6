#pragma once

#include <QString>

#include <functional>

namespace contacts {

// The address pattern, matched against the whole text.
extern const QString addressPattern;

// The regular-expression step: whether the trimmed address matches the pattern. It may throw;
// IsValidEmail then uses the plain character test instead.
using AddressMatcher = std::function<bool(const QString &address)>;

// The one check of an e-mail address. Removes U+0020 spaces at both ends of `address` in place,
// then tests the rest against the address pattern.
bool IsValidEmail(QString &address);

// The same check with another regular-expression step (tests make it fail).
bool IsValidEmail(QString &address, const AddressMatcher &matcher);

// The character test used when the regular-expression step fails.
bool passesFallbackTest(const QString &address);

}   // namespace contacts
