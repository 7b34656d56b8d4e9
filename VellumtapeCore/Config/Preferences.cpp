#include "Config/Preferences.h"

#include "Logging/DebugLog.h"
#include "Support/FileSystemError.h"
#include "Support/WriteRefusal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <utility>

namespace vt {
namespace {

bool isWholeNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

Preferences& Preferences::shared() {
    static Preferences* instance = new Preferences();
    return *instance;
}

Preferences::Preferences() { reload(); }
Preferences::~Preferences() = default;

void Preferences::reload() {
    {
        std::lock_guard lock(mutex_);
        if (pending()) writeFile();
        file_ = PreferencesFile(PreferencesFile::standardPath());
        file_.makePrivate();
        // A new start: nothing changed yet, nothing failed yet.
        changes_ = {};
        userChangePending_ = false;
        changedOnDisk_.clear();
        failing_ = false;
        untoldFailure_.reset();
        failureToEmit_ = false;
        untoldUnreadable_.reset();
        unreadableToEmit_ = false;
        // Reading the file now, before anything can write it: what cannot be read is kept.
        take(file_.read(), true);
        changedOnDisk_.clear(); // a start, not a change
        unreadableAtStart_ = readFailed_ || damaged_;
    }
    watch();
    tellSaveFailure();
}

// The file and its folder are watched: an editor writes the file in place, a script (or
// the program's own write) renames a new one over it. The file is watched anew at every
// change, before it is read, so that the file now at its name is the one watched.
void Preferences::watch() {
    if (!watcher_) {
        // Watched from the main thread's event loop only.
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || app->thread() != QThread::currentThread()) return;
        watcher_ = new QFileSystemWatcher(this);
        const auto seen = [this] {
            watch();
            sync();
        };
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, seen);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, seen);
    }
    const QString file = filePath();
    const QString folder = QFileInfo(file).absolutePath();
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    const QStringList folders = watcher_->directories();
    for (const QString& watched : folders)
        if (watched != folder) watcher_->removePath(watched);
    if (!watcher_->directories().contains(folder) && QFileInfo(folder).isDir()) watcher_->addPath(folder);
    if (QFileInfo(file).isFile()) watcher_->addPath(file);
}

void Preferences::take(const PreferencesFile::Contents& read, bool atStart) {
    for (const QString& key : PreferencesFile::keysChanged(values_, read.values))
        if (!changedOnDisk_.contains(key)) changedOnDisk_ << key;
    values_ = read.values;
    readFailed_ = !read.writable();
    damaged_ = read.damage.has_value();
    if (read.inTheWay) failed(*read.inTheWay, true);
    if (const auto& damage = read.damage; damage && (atStart || damage->copy.isEmpty() || damage->copiedNow)) {
        untoldUnreadable_ = Unreadable{file_.path(), damage->copy, damage->place};
        unreadableToEmit_ = !atStart;
    }
}

void Preferences::writeFile() {
    const PreferencesFile::Written written = file_.write(changes_, userChangePending_);
    if (written.outcome == PreferencesFile::Written::Outcome::inTheWay) {
        failed(written.why, true);
        return;
    }
    take(*written.read, false);
    // The damaged file stays as the user left it; the changes wait in memory.
    if (written.outcome == PreferencesFile::Written::Outcome::heldBack) return;
    if (written.outcome == PreferencesFile::Written::Outcome::notOverwritten) {
        failed(written.why, false);
        return;
    }
    if (written.outcome == PreferencesFile::Written::Outcome::failed) {
        const FileSystemError& e = *written.error;
        DebugLog::shared().record(QStringLiteral("설정을 저장하지 못함: ") + e.message());
        failed(WriteRefusal::why(e), false);
        return;
    }
    changes_ = {};
    userChangePending_ = false;
    damaged_ = false;
    if (failing_) DebugLog::shared().record(QStringLiteral("설정을 다시 저장함: ") + file_.path());
    failing_ = false;
    untoldFailure_.reset();
    failureToEmit_ = false;
}

void Preferences::failed(const QString& why, bool inTheWay) {
    if (failing_) return; // told once until a write reaches the disk again
    failing_ = true;
    untoldFailure_ = SaveFailure{file_.path(), why, inTheWay};
    failureToEmit_ = true;
}

std::optional<Preferences::SaveFailure> Preferences::takeSaveFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(untoldFailure_, std::nullopt);
}

bool Preferences::saveFailing() const {
    std::lock_guard lock(mutex_);
    return failing_;
}

void Preferences::tellSaveFailure() {
    bool emitNow = false;
    {
        std::lock_guard lock(mutex_);
        emitNow = std::exchange(failureToEmit_, false) && untoldFailure_.has_value();
    }
    if (emitNow) emit saveFailed();
}

std::optional<Preferences::Unreadable> Preferences::takeUnreadable() {
    std::lock_guard lock(mutex_);
    return std::exchange(untoldUnreadable_, std::nullopt);
}

bool Preferences::fileUnreadable() const {
    std::lock_guard lock(mutex_);
    return readFailed_ || damaged_;
}

bool Preferences::unreadableAtStart() const {
    std::lock_guard lock(mutex_);
    return unreadableAtStart_;
}

void Preferences::tellUnreadable() {
    bool emitNow = false;
    {
        std::lock_guard lock(mutex_);
        emitNow = std::exchange(unreadableToEmit_, false) && untoldUnreadable_.has_value();
    }
    if (emitNow) emit unreadableFound();
}

QString Preferences::filePath() const {
    std::lock_guard lock(mutex_);
    return file_.path();
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QVariant Preferences::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.value(key);
}
std::optional<bool> Preferences::boolValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

std::optional<qint64> Preferences::integerValue(const QString& key) const {
    const auto v = value(key);
    if (isWholeNumber(v)) return v.toLongLong();
    return std::nullopt;
}

std::optional<double> Preferences::doubleValue(const QString& key) const {
    const auto v = value(key);
    if (isWholeNumber(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble();
    return std::nullopt;
}

std::optional<QVariantList> Preferences::listValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) return v.toList();
    return std::nullopt;
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const {
    const auto v = value(key);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

void Preferences::set(const QString& key, const QVariant& value, Change change) {
    {
        std::lock_guard lock(mutex_);
        values_.insert(key, value);
        changes_.set(key, value);
        if (change == Change::user) userChangePending_ = true;
        writeFile();
    }
    tellUnreadable();
    tellSaveFailure();
    tellChanged(key);
}

void Preferences::remove(const QString& key, Change change) {
    {
        std::lock_guard lock(mutex_);
        values_.remove(key);
        changes_.remove(key);
        if (change == Change::user) userChangePending_ = true;
        writeFile();
    }
    tellUnreadable();
    tellSaveFailure();
    tellChanged(key);
}

void Preferences::sync() {
    {
        std::lock_guard lock(mutex_);
        if (pending()) writeFile();
        else if (!file_.obstacle() && file_.changedOnDisk()) take(file_.read(true), false);
    }
    tellUnreadable();
    tellSaveFailure();
    tellChanged({});
}

// `key` (when given) and then every key found changed on disk meanwhile.
void Preferences::tellChanged(const QString& key) {
    QStringList keys;
    {
        std::lock_guard lock(mutex_);
        keys = std::exchange(changedOnDisk_, {});
    }
    if (!key.isEmpty()) {
        keys.removeAll(key);
        keys.prepend(key);
    }
    for (const QString& k : std::as_const(keys)) emit changed(k);
}

} // namespace vt
