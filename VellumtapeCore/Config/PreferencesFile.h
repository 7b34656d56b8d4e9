#pragma once

#include "VellumtapeCore/Support/FileSystemError.h"

#include <QSet>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vt {

// Changes made to the preferences that are not on disk yet: keys set and keys removed.
struct PreferenceChanges {
    QVariantMap added;
    QSet<QString> removed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty(); }
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // `values` with these changes laid over them.
    QVariantMap laidOver(QVariantMap values) const;
};

// The preferences' file on disk, ~/.config/vellumtape/vellumtape.json: one JSON object whose
// values keep their types (binary values as {"$data": base64}).
//
// Only a regular file, or a link to one (read and written where the link points), is read
// or written: anything else in its place (a folder, a FIFO, a link to nothing) is only
// looked at, never opened, and told as what is in the way. Bytes that do not read as
// preferences are kept beside the file, in "vellumtape-unreadable-<hash of the bytes>.json",
// before anything can write over them; while no copy can be made the file is not written
// over. Every write is whole and checked (the earlier file stays as it was when it fails),
// and holds a lock shared with every other process writing the file ("vellumtape.json.lock"
// beside it) while it reads the file again and lays its changes over what it holds, so that
// no writer undoes another's.
//
// Not thread-safe: its owner serialises the calls.
class PreferencesFile {
public:
    // The file in the user's configuration folder (the environment is read at each call).
    static QString standardPath();

    explicit PreferencesFile(QString path = {});

    const QString& path() const { return path_; }

    // Closes the folder (0700, made when missing) and a regular file already there (0600).
    // Makes no file: a new one is made 0600 by the first write. Logs what it cannot do.
    void makePrivate() const;

    // What stands at the path in place of a settings file, said for the user ("폴더",
    // "가리키는 곳(~/x)에 아무것도 없는 링크"); nullopt when the file can be read and written
    // there: nothing yet, a regular file, or a link to one. Only looks (lstat, stat).
    std::optional<QString> obstacle() const;

    // Whether the file on disk is not the one last read or written here (device, inode,
    // size and modification time).
    bool changedOnDisk() const;

    struct Damage {
        QString place;          // where it first stops reading ("10번째 줄 5번째 글자")
        QString copy;           // where its bytes are kept; empty when no copy could be made
        bool copiedNow = false; // the copy was made by this read (else an earlier one served)
    };
    struct Contents {
        QVariantMap values;              // what the file holds; nothing unless it read
        std::optional<QString> inTheWay; // what stands in its place (obstacle())
        bool unopened = false;           // a file there that could not be read
        std::optional<Damage> damage;    // its bytes do not read as preferences
        // Whether a write may go over it: nothing it holds would be lost.
        bool writable() const { return !inTheWay && !unopened && !(damage && damage->copy.isEmpty()); }
    };
    // Reads the file now; never blocks on another process. A missing or empty file holds
    // nothing. With `settle` (a write's read under the lock, a read of a change seen on
    // disk), a file met empty or cut short while another writer is saving it in place is
    // read again until it reads whole, or until it has rested `settleMs` as it is (at most
    // `settleLimitMs` in all): one that rests cut short is damaged.
    Contents read(bool settle = false);
    static constexpr int settleMs = 250;
    static constexpr int settleLimitMs = 3000;
    // How often a write reads the file again when it changed while the write ran.
    static constexpr int maxAttempts = 20;

    struct Written {
        enum class Outcome {
            saved,          // on disk
            inTheWay,       // something that is not a file stands at the path: nothing read
            notOverwritten, // the file read again does not allow a write (Contents::writable)
            heldBack,       // the file read again is damaged, and the changes may not replace it
            failed,         // the write did not reach the disk
        };
        Outcome outcome = Outcome::saved;
        // The file as read again under the lock, its values with the changes laid over them;
        // absent when something was in the way.
        std::optional<Contents> read;
        QString why;                         // inTheWay, notOverwritten: why, for the user
        std::optional<FileSystemError> error; // failed
    };
    // The keys whose values differ between the two, as the file would hold them.
    static QStringList keysChanged(const QVariantMap& before, const QVariantMap& after);

    // Under the writers' lock: reads the file again, lays `changes` over what it holds and
    // writes the whole of it (to where a link points). A damaged file (its bytes kept) is
    // written over only when `overDamaged`.
    Written write(const PreferenceChanges& changes, bool overDamaged = true);

private:
    // What identifies the file's content on disk, to see it changed since it was read.
    struct Stamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);
    static Stamp stampOf(int fd);
    // The bytes of an open file, read again while they are empty or cut short and the file
    // was written a moment ago.
    static std::optional<QByteArray> settledBytes(int fd);
    // Whether a file with this stamp was modified less than `settleMs` ago.
    static bool justWritten(const Stamp& stamp);
    // The file a read or write goes to: the one a link names, else the path itself.
    QString writtenPath() const;

    QString path_;
    Stamp stamp_; // of the file as last read or written
};

} // namespace vt
