#include "Keychain/KeychainStore.h"

#include "Logging/DebugLog.h"

#include <QStringDecoder>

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
    DebugLog::shared().record(QStringLiteral("키체인 %1 실패 (%2): %3").arg(QString::fromUtf8(what), key, job.errorString()));
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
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
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setBinaryData(bytes);
    co_await run(job.get());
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
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) logFailure("삭제", key, *job);
}

} // namespace vt
