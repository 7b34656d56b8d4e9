#pragma once

#include "VellumtapeCore/Config/PreferencesFile.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QString>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vt {

// The user's preferences (the defaults database of the original platform), kept in a JSON
// file, ~/.config/vellumtape/vellumtape.json (PreferencesFile), so that a value keeps its
// type: a Bool stored as the string "true" does not read as a Bool.
// Keys are the dotted names the program uses ("recording.mode", "stats.enabled").
// Thread-safe; `changed` is emitted on the thread that sets a value, at once, and on the
// object's own thread for a value found changed on disk.
//
// A change is in memory at once (every read sees it) and written behind the caller's back
// by a thread of the object's own: no caller ever waits for the disk, the writers' lock or
// another process's save. The changes of one moment go out together, `writeDelay` after
// the first of them; a normal quit (aboutToQuit, the application's end, the object's
// destructor) writes what is still waiting. A crash loses at most the changes of the last
// `writeDelay` (and those made while a write was running): the file on disk is always a
// whole one, the one before or the one after. Every write is whole and checked (the
// earlier file stays as it was when a write fails), laid over what the file holds when
// written, so that no write undoes another process's. Only a regular file, or a link to one (the write goes to the
// file the link names), is read or written: anything else in its place (a folder, a FIFO,
// a link to nothing) is left as it is and the program runs on its defaults, its changes
// kept in memory only.
class Preferences : public QObject {
    Q_OBJECT
public:
    // The process's preferences: main hands them to the program's parts; only free
    // functions that nothing can hand them to reach them here.
    static Preferences& shared();
    // Preferences over the settings file of the current home (XDG_CONFIG_HOME), read now.
    // Tests make their own over a home of theirs.
    Preferences();
    ~Preferences() override;

    // Reopens the backing file (tests call this after pointing XDG_CONFIG_HOME elsewhere).
    void reload();
    QString filePath() const;

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;

    // Type-strict reads: nullopt when absent or stored with another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const; // whole JSON numbers only
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QVariantList> listValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    // Reads with the usual fallbacks: absent or other type gives the fallback.
    bool boolOr(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    QString stringOr(const QString& key, const QString& fallback = {}) const {
        return stringValue(key).value_or(fallback);
    }

    // A settings file in place that does not read as preferences (a hand edit cut short)
    // reads as none, but its bytes are first kept beside it, in
    // "vellumtape-unreadable-<hash of the bytes>.json", and logged; an earlier copy of the
    // same bytes is found by that name and serves again. While no copy can be made the
    // file is not written over.
    struct Unreadable {
        QString file;  // the settings file
        QString copy;  // where its bytes are kept; empty when no copy could be made
        QString place; // where it first stops reading ("10번째 줄 5번째 글자")
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    // The damaged file not yet told of: every start tells it while the file stays so, and
    // a file found damaged while the program runs is told when its copy is made. Taking it
    // marks it told.
    std::optional<Unreadable> takeUnreadable();
    // Whether the file in place did not read at the last read: damaged bytes, no right to
    // read it, or something that is not a file in its place.
    bool fileUnreadable() const;
    // Whether it did not read when this run started (reload): stays so for the run, also
    // once a write has put a readable file in its place.
    bool unreadableAtStart() const;

    // A change that did not reach the disk, or a settings file that is not a file.
    struct SaveFailure {
        QString file; // the settings file (as the user names it, a link not followed)
        QString why;  // in Korean, for the user
        bool inTheWay = false; // something that is not a file stands at `file`
    };
    // The failure not yet told of. It is told once: later failures say nothing more until a
    // write reaches the disk again, which clears it (so that a failure after it is told
    // again). Taking it marks it told.
    std::optional<SaveFailure> takeSaveFailure();
    // Whether the last write (or the start) left changes that are not on disk.
    bool saveFailing() const;

    // Who makes a change: the user, in a window of the program, or the program keeping its
    // own records (a cleanup done, a hint shown, defaults seeded). A damaged settings file
    // (its bytes kept beside it) stays as it is until the user changes something: the
    // program's own changes wait in memory until the file reads again or the user's change
    // replaces it.
    enum class Change { user, housekeeping };
    // Each is read back at once and written `writeDelay` later, off the caller's thread; a
    // change that cannot be saved is kept in memory (it is read back as set) and written
    // with the next change that can be.
    void set(const QString& key, const QVariant& value, Change change = Change::user);
    void remove(const QString& key, Change change = Change::user);
    static constexpr std::chrono::milliseconds writeDelay{200};
    // Writes what is not saved yet and returns once it is written (or failed), else reads
    // the file again when it changed on disk; waits for a write already running. A change
    // on disk (a hand edit while the program runs) is read by itself, off this thread.
    void sync();

signals:
    // A key's value changed: set here, or found changed in the file on disk.
    void changed(const QString& key);
    // The file was found damaged while the program ran (takeUnreadable).
    void unreadableFound();
    // A save failure began that is not told yet (takeSaveFailure).
    void saveFailed();

private:
    // Takes what the file held as read; `atStart`: a start read it, and tells a damaged
    // file even when it was kept before. `seq`: the read's number, when it was numbered
    // as it began.
    void take(const PreferencesFile::Contents& read, bool atStart, quint64 seq = 0);
    // With fileMutex_ held: writes the changes waiting (else, with `reread`, reads the file
    // again when it changed on disk).
    void save(bool reread);
    void written(const PreferencesFile::Written& written);
    void putBack(); // a write that did not reach the disk: its changes wait again
    void schedule(bool reread);
    void runWriter();
    void stopWriter();
    void watch();
    void tellChanged(const QString& key);
    bool pending() const { return !changes_.isEmpty() || !writing_.isEmpty(); }
    void failed(const QString& why, bool inTheWay);
    void tellUnreadable();
    void tellSaveFailure();

    // Lock order: fileMutex_ before mutex_. mutex_ is never held while the disk is used.
    mutable std::recursive_mutex mutex_;
    std::mutex fileMutex_; // held while file_ reads or writes the disk
    PreferencesFile file_;
    QString path_;               // file_'s, read under mutex_
    QVariantMap values_;         // what the program reads: the file with the changes laid over it
    PreferenceChanges changes_;  // changes not yet on disk, nor being written
    bool userChangePending_ = false; // one of them is the user's
    PreferenceChanges writing_;  // changes the running write is saving
    bool writingUser_ = false;
    // The writer thread: wakes at writeDue_, or to read the file again (rereadDue_).
    std::condition_variable_any wake_;
    std::optional<std::chrono::steady_clock::time_point> writeDue_;
    bool rereadDue_ = false;
    bool stopping_ = false;
    // Reads of the file are numbered as they begin; taken_ is the one values_ holds.
    quint64 reads_ = 0;
    quint64 taken_ = 0;
    std::thread writer_;
    QStringList changedOnDisk_;  // keys another writer changed, not yet signalled
    QFileSystemWatcher* watcher_ = nullptr;
    bool readFailed_ = false; // the file is there but could not be read (or kept when damaged)
    bool damaged_ = false;    // the file read, but not as preferences
    bool unreadableAtStart_ = false;
    std::optional<Unreadable> untoldUnreadable_;
    bool unreadableToEmit_ = false;
    bool failing_ = false;
    std::optional<SaveFailure> untoldFailure_;
    bool failureToEmit_ = false;
};

} // namespace vt
