#pragma once

#include "VellumtapeCore/Accounts/CredentialBackend.h"
#include "VellumtapeCore/Accounts/CredentialStore.h"

#include <QMap>

#include <memory>

namespace vt::test {

// Credentials in memory, for tests of what reads and writes them.
class MemoryCredentialBackend : public CredentialBackend {
public:
    QMap<QString, QString> items;
    int writes = 0;
    bool refuseWrites = false; // a keychain that cannot store anything

    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = items.constFind(key);
        if (it == items.cend() || it->isEmpty()) co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        ++writes;
        if (refuseWrites) co_return false;
        items.insert(key, value);
        co_return true;
    }
    QCoro::Task<void> remove(QString key) override {
        items.remove(key);
        co_return;
    }
};

// Installs a fresh in-memory credential store for the life of the object.
class ScopedMemoryCredentials {
public:
    ScopedMemoryCredentials() : backend(std::make_shared<MemoryCredentialBackend>()) {
        CredentialStore::overrideForTesting(backend);
    }
    ~ScopedMemoryCredentials() { CredentialStore::overrideForTesting(nullptr); }
    std::shared_ptr<MemoryCredentialBackend> backend;
    MemoryCredentialBackend* operator->() const { return backend.get(); }
};

} // namespace vt::test
