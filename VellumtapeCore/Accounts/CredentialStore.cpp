/*
 * Routes each credential call to one backend, chosen anew at the time of the call: the testing
 * override first, then the development file in a development build, then the installed keychain,
 * and last a MissingKeychain. The pointers and the last refusal live in one process-wide record
 * behind a mutex.
 */
#include "VellumtapeCore/Accounts/CredentialStore.h"

#include "VellumtapeCore/Accounts/DevCredentialFile.h"
#include "VellumtapeCore/BuildConstants.h"
#include "VellumtapeCore/Logging/DebugLog.h"

#include <mutex>

namespace vt {
namespace {

// Stands in for the keychain until the platform layer installs it (and in the core
// library's own tests): holds nothing and says why in the log.
class MissingKeychain : public CredentialBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> write(QString key, QString) override {
        DebugLog::shared().record(QStringLiteral("자격증명 저장 실패 (%1): 키링을 쓸 수 없습니다").arg(key));
        co_return false;
    }
    QCoro::Task<void> remove(QString) override { co_return; }
};

struct Backends {
    std::mutex lock;
    std::shared_ptr<CredentialBackend> keychain;
    std::shared_ptr<CredentialBackend> testing;
    std::optional<KeychainRefusal> refusal;
};

// Built on first use, so it is ready even for a call made during static initialization; C++ makes
// that construction thread-safe.
Backends& backends() {
    static Backends b;
    return b;
}

} // namespace

void CredentialStore::installKeychain(std::shared_ptr<CredentialBackend> backend) {
    std::lock_guard guard(backends().lock);
    backends().keychain = std::move(backend);
}

void CredentialStore::overrideForTesting(std::shared_ptr<CredentialBackend> backend) {
    std::lock_guard guard(backends().lock);
    backends().testing = std::move(backend);
}

std::shared_ptr<CredentialBackend> CredentialStore::current() {
    std::lock_guard guard(backends().lock);
    if (backends().testing) return backends().testing;
    if constexpr (build::devBuild) return std::make_shared<DevCredentialFile>();
    if (backends().keychain) return backends().keychain;
    return std::make_shared<MissingKeychain>();
}

std::optional<KeychainRefusal> CredentialStore::refusal() {
    std::lock_guard guard(backends().lock);
    return backends().refusal;
}

void CredentialStore::noteRefusal(std::optional<KeychainRefusal> refusal) {
    std::lock_guard guard(backends().lock);
    backends().refusal = refusal;
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key) {
    // The local shared_ptr keeps the backend alive across the await even if another one is
    // installed meanwhile. The lock was released when current() returned, so it is not held while
    // the coroutine is suspended.
    auto backend = current();
    co_return co_await backend->read(std::move(key));
}

QCoro::Task<bool> CredentialStore::write(QString key, QString value) {
    auto backend = current();
    co_return co_await backend->write(std::move(key), std::move(value));
}

QCoro::Task<void> CredentialStore::remove(QString key) {
    auto backend = current();
    co_await backend->remove(std::move(key));
}

} // namespace vt
