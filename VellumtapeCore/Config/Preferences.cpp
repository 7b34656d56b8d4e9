#include "VellumtapeCore/Config/Preferences.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/WriteRefusal.h"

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
    static Preferences* instance = [] {
        auto* made = new Preferences();
        // The process's preferences live to its very end: what waits is written when the
        // application object goes (after every window and controller that might still set one).
        qAddPostRoutine([] {
            Preferences& p = shared();
            p.stopWriter();
            p.sync();
        });
        return made;
    }();
    return *instance;
}

Preferences::Preferences() {
    reload();
    writer_ = std::thread([this] { runWriter(); });
    // A quit writes what waits before the program winds down.
    if (const QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { sync(); });
}

Preferences::~Preferences() {
    stopWriter();
    std::lock_guard file(fileMutex_);
    save(false);
}

void Preferences::stopWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
}

// Waits for what is due: the first change waiting, `writeDelay` after it was made, or a
// change seen on disk. Each write takes what waits at its start; a change made while it
// runs waits for the next.
void Preferences::runWriter() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const bool due = rereadDue_ || (writeDue_ && std::chrono::steady_clock::now() >= *writeDue_);
        if (!due) {
            if (writeDue_) wake_.wait_until(lock, *writeDue_);
            else wake_.wait(lock);
            continue;
        }
        const bool reread = std::exchange(rereadDue_, false);
        lock.unlock();
        {
            std::lock_guard file(fileMutex_);
            save(reread);
        }
        // Told on the object's own thread, from its event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                tellUnreadable();
                tellSaveFailure();
                tellChanged({});
            },
            Qt::QueuedConnection);
        lock.lock();
    }
}

void Preferences::schedule(bool reread) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            now = true; // the program is ending: no writer waits any more
        } else if (reread) {
            rereadDue_ = true;
        } else if (!writeDue_) {
            writeDue_ = std::chrono::steady_clock::now() + writeDelay;
        }
    }
    if (now) sync();
    else wake_.notify_all();
}

void Preferences::reload() {
    {
        std::lock_guard file(fileMutex_);
        save(false);
        std::lock_guard lock(mutex_);
        file_ = PreferencesFile(PreferencesFile::standardPath());
        path_ = file_.path();
        file_.makePrivate();
        // A new start: nothing changed yet, nothing failed yet.
        changes_ = {};
        userChangePending_ = false;
        writeDue_.reset();
        rereadDue_ = false;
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
            schedule(true);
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

void Preferences::take(const PreferencesFile::Contents& read, bool atStart, quint64 seq) {
    taken_ = seq ? seq : ++reads_;
    // Changes made while the file was read or written stay laid over it.
    QVariantMap values = changes_.laidOver(writing_.laidOver(read.values));
    for (const QString& key : PreferencesFile::keysChanged(values_, values))
        if (!changedOnDisk_.contains(key)) changedOnDisk_ << key;
    values_ = std::move(values);
    readFailed_ = !read.writable();
    damaged_ = read.damage.has_value();
    if (read.inTheWay) failed(*read.inTheWay, true);
    if (const auto& damage = read.damage; damage && (atStart || damage->copy.isEmpty() || damage->copiedNow)) {
        untoldUnreadable_ = Unreadable{path_, damage->copy, damage->place};
        unreadableToEmit_ = !atStart;
    }
}

void Preferences::save(bool reread) {
    PreferenceChanges changes;
    bool user = false;
    {
        std::lock_guard lock(mutex_);
        writeDue_.reset();
        if (changes_.isEmpty()) {
            if (!reread) return;
        } else {
            writing_ = std::exchange(changes_, {});
            writingUser_ = std::exchange(userChangePending_, false);
            changes = writing_;
            user = writingUser_;
        }
    }
    if (changes.isEmpty()) {
        if (file_.obstacle() || !file_.changedOnDisk()) return;
        quint64 seq = 0;
        {
            std::lock_guard lock(mutex_);
            seq = ++reads_;
        }
        const PreferencesFile::Contents read = file_.read(true);
        if (QThread::currentThread() == thread()) {
            std::lock_guard lock(mutex_);
            take(read, false);
            return;
        }
        // Another writer's change shows on the object's thread together with its signal,
        // unless a later read or write has taken the file meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, read, seq] {
                {
                    std::lock_guard lock(mutex_);
                    if (seq < taken_) return;
                    take(read, false, seq);
                }
                tellUnreadable();
                tellSaveFailure();
                tellChanged({});
            },
            Qt::QueuedConnection);
        return;
    }
    const PreferencesFile::Written result = file_.write(changes, user);
    std::lock_guard lock(mutex_);
    written(result);
}

void Preferences::putBack() {
    PreferenceChanges waiting = std::exchange(writing_, {});
    for (auto it = changes_.added.begin(); it != changes_.added.end(); ++it) waiting.set(it.key(), it.value());
    for (const QString& key : std::as_const(changes_.removed)) waiting.remove(key);
    changes_ = std::move(waiting);
    userChangePending_ = userChangePending_ || std::exchange(writingUser_, false);
}

void Preferences::written(const PreferencesFile::Written& written) {
    if (written.outcome == PreferencesFile::Written::Outcome::inTheWay) {
        putBack();
        failed(written.why, true);
        return;
    }
    take(*written.read, false);
    // The damaged file stays as the user left it; the changes wait in memory.
    if (written.outcome == PreferencesFile::Written::Outcome::heldBack) {
        putBack();
        return;
    }
    if (written.outcome == PreferencesFile::Written::Outcome::notOverwritten) {
        putBack();
        failed(written.why, false);
        return;
    }
    if (written.outcome == PreferencesFile::Written::Outcome::failed) {
        putBack();
        const FileSystemError& e = *written.error;
        DebugLog::shared().record(QStringLiteral("설정을 저장하지 못함: ") + e.message());
        failed(WriteRefusal::why(e), false);
        return;
    }
    writing_ = {};
    writingUser_ = false;
    // Changes made while it ran wait for the next write.
    if (!changes_.isEmpty() && !writeDue_) writeDue_ = std::chrono::steady_clock::now() + writeDelay;
    damaged_ = false;
    if (failing_) DebugLog::shared().record(QStringLiteral("설정을 다시 저장함: ") + file_.path());
    failing_ = false;
    untoldFailure_.reset();
    failureToEmit_ = false;
}

void Preferences::failed(const QString& why, bool inTheWay) {
    if (failing_) return; // told once until a write reaches the disk again
    failing_ = true;
    untoldFailure_ = SaveFailure{path_, why, inTheWay};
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
    return path_;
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
    }
    schedule(false);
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
    }
    schedule(false);
    tellUnreadable();
    tellSaveFailure();
    tellChanged(key);
}

void Preferences::sync() {
    {
        std::lock_guard file(fileMutex_);
        save(true);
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
