#include "Platform/Keychain/KeychainStore.h"

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "Platform/Keychain/KWalletPresence.h"
#include "VellumtapeCore/Logging/DebugLog.h"

#include <QGuiApplication>
#include <QStringDecoder>
#include <QWindow>

#include <qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace vt {
namespace {

template <typename Job>
std::unique_ptr<Job> makeJob(const QString& key) {
    auto job = std::make_unique<Job>(QString::fromLatin1(KeychainStore::service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // secrets never go to a clear file
    job->setKey(key);
    return job;
}

template <typename Job>
QCoro::Task<void> run(Job* job) {
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

void logFailure(const char* what, const QString& key, const QKeychain::Job& job) {
    DebugLog::shared().record(QStringLiteral("키링 %1 실패 (%2): %3").arg(QString::fromUtf8(what), key, job.errorString()));
}

// The user said no (declined the wallet's creation or its unlock), or the keychain is off.
void noteOutcome(const QKeychain::Job& job) {
    const bool refused = job.error() == QKeychain::AccessDenied || job.error() == QKeychain::AccessDeniedByUser;
    if (!refused) {
        CredentialStore::noteRefusal(std::nullopt);
        return;
    }
    KeychainRefusal refusal;
    refusal.keychain = KWalletPresence::daemonService() ? KeychainKind::kdeWallet : KeychainKind::secretService;
    CredentialStore::noteRefusal(refusal);
}

// The program's window that asked for the store, for the wallet's question to sit over:
// the focused one, else the one a modal dialog holds, else the last normal window shown
// (a sign-in finished in the browser leaves the focus there). 0 when none is up.
qlonglong askingWindow() {
    if (QWindow* focused = QGuiApplication::focusWindow()) return qlonglong(focused->winId());
    if (QWindow* modal = QGuiApplication::modalWindow()) return qlonglong(modal->winId());
    qlonglong found = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        const Qt::WindowType type = window->type();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        // The status item standing alone, the drag's panels and the tray's own windows.
        if (window->flags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) continue;
        found = qlonglong(window->winId());
    }
    return found;
}

// A read was refused in this run, and no store was tried since.
bool readsRefused = false;

} // namespace

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
    // An item KDE's wallet has never held is not read: opening a wallet that does not exist
    // yet would put KWallet's wizard before the program's first window. The wallet's
    // question comes with the first item stored.
    const std::optional<bool> mayHold = co_await KWalletPresence::mayHold(QString::fromLatin1(service), key);
    if (mayHold == false) co_return std::nullopt; // which says nothing of a refusal
    // A keychain that refused a read in this run is not asked again for the next ones (each
    // would put its unlock question again); the next store asks it once more.
    if (const auto refused = CredentialStore::refusal(); refused && readsRefused) co_return std::nullopt;
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
    noteOutcome(*job);
    readsRefused = CredentialStore::refusal().has_value();
    if (job->error() != QKeychain::NoError) {
        if (job->error() != QKeychain::EntryNotFound) logFailure("읽기", key, *job);
        co_return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString value = decoder.decode(job->binaryData());
    if (decoder.hasError() || value.isEmpty()) co_return std::nullopt;
    co_return value;
}

QCoro::Task<bool> KeychainStore::writeBytes(QString key, QByteArray bytes) {
    readsRefused = false;
    // On Plasma the wallet's question (create it, or unlock it) is put and answered first,
    // however long the user takes; a no is a refusal, and the store is not tried again.
    if (co_await KWalletPresence::openForStore(QString::fromLatin1(service), askingWindow()) == false) {
        DebugLog::shared().record(QStringLiteral("키링 쓰기 실패 (%1): KDE 지갑이 열리지 않음 (거절됨)").arg(key));
        KeychainRefusal refusal;
        refusal.keychain = KeychainKind::kdeWallet;
        CredentialStore::noteRefusal(refusal);
        co_return false;
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setBinaryData(bytes);
    co_await run(job.get());
    noteOutcome(*job);
    if (job->error() != QKeychain::NoError) {
        logFailure("쓰기", key, *job);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainStore::write(QString key, QString value) {
    co_return co_await writeBytes(std::move(key), value.toUtf8());
}

QCoro::Task<void> KeychainStore::remove(QString key) {
    // Nor is an item it does not hold deleted (a sign-out, or what a refused sign-in stored).
    if (co_await KWalletPresence::mayHold(QString::fromLatin1(service), key) == false) co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) logFailure("삭제", key, *job);
}

} // namespace vt
