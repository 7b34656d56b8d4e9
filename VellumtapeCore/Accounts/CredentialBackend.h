#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vt {

// Where the stored credential items live: the Secret Service keychain of the desktop,
// the development build's JSON file, or memory in tests. A read that fails gives nothing;
// a write says whether the value is now stored, and its failures are logged by the
// backend (with the key's name, never the value).
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // The stored value, or nothing (also for a stored empty string).
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // True when the value is stored.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace vt
