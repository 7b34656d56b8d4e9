#include "VellumtapeCore/Accounts/DevCredentialFile.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {
namespace {

void logFailure(const QString& why) {
    DebugLog::shared().record(QStringLiteral("개발용 자격증명 파일을 쓰지 못했습니다: ") + why);
}

} // namespace

DevCredentialFile::DevCredentialFile(QString path) : path_(std::move(path)) {}

QString DevCredentialFile::path() const {
    if (!path_.isEmpty()) return path_;
    return AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellumtape/dev-credentials.json");
}

QMap<QString, QString> DevCredentialFile::load() const {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) return {};
    QMap<QString, QString> map;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (!it.value().isString()) return {};
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

bool DevCredentialFile::save(const QMap<QString, QString>& map) const {
    const QString target = path();
    const QString folder = QFileInfo(target).absolutePath();
    // The folder holds secrets: nobody but the owner may list or enter it (nor any
    // folder made on the way to it).
    try {
        ensurePrivateFolder(folder);
    } catch (const FileSystemError& e) {
        logFailure(e.message());
        return false;
    }

    QJsonObject obj;
    for (auto it = map.begin(); it != map.end(); ++it) obj.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(obj).toJson(QJsonDocument::Compact);

    // The checked write's temporary file is born with mode 0600, so the secret is never
    // readable by others, not even for a moment; it then replaces the old file in one rename.
    try {
        writeFileAtomically(target, bytes);
    } catch (const FileSystemError& e) {
        logFailure(e.message());
        return false;
    }
    return true;
}

QCoro::Task<std::optional<QString>> DevCredentialFile::read(QString key) {
    const auto map = load();
    const auto it = map.constFind(key);
    if (it == map.cend() || it->isEmpty()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> DevCredentialFile::write(QString key, QString value) {
    auto map = load();
    map.insert(key, value);
    co_return save(map);
}

QCoro::Task<void> DevCredentialFile::remove(QString key) {
    auto map = load();
    map.remove(key);
    save(map);
    co_return;
}

} // namespace vt
