#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vt {

// The archive of chunks that left the rolling buffer: root/day/stream/archive-name, with
// the chunk's "lvl" and "json" sidecars beside it. Files chunks (moved, never half-copied),
// answers span lookups, lists days and covered spans, and keeps itself in bounds
// (retention, free-space floor), measures, relocates and empties itself.
//
// No cache and no mutable state (beyond the capacity reader tests replace): every call
// reads the file system afresh, so any number of stores over the same folders can be
// used at once from any thread.
class ArchiveStore {
public:
    static constexpr qint64 capacityFloor = 5'368'709'120; // 5 GiB free per archive root
    static constexpr const char* chosenRootName = "vellumtape-archive";

    struct Usage {
        qint64 bytes = 0; // every file in the stream folders, sidecars and strays included
        int days = 0;     // whole days the archive reaches back beyond the buffer
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    using CapacityReader = std::function<std::optional<qint64>(const QString& path)>;
    using Progress = std::function<void(int done, int total)>;

    // `configured`: the root the user chose (may be absent, missing, unmounted or read-only);
    // `fallback`: the default root; `earlier`: roots chosen before whose archives were left
    // where they were (they stay readable, counted and pruned, never written).
    ArchiveStore(std::optional<QString> configured, QString fallback, QStringList earlier = {});
    explicit ArchiveStore(std::optional<QString> configured);
    // …/vellumtape/archive in the data folder.
    static QString defaultFallback();

    const std::optional<QString>& configured() const { return configured_; }
    const QString& fallback() const { return fallback_; }
    const QStringList& earlierRoots() const { return earlier_; }

    // `configured` when usable, else `fallback`.
    QString writeRoot() const;
    // [configured if usable] + [earlier roots that are folders] + [fallback], without
    // naming a folder twice.
    QStringList readRoots() const;
    // An existing writable folder, or a missing path whose parent exists and is writable.
    static bool isUsable(const QString& path);
    // "dddd-dd-dd" and nothing else.
    static bool isValidDayName(const QString& name);
    static QStringList streams();

    // Files a buffer chunk and its sidecars under its archive name; throws FileSystemError
    // when the folder cannot be made or the chunk cannot be moved (the chunk then stays).
    void archive(const ChunkFile& chunk, const QString& stream) const;

    // Archived chunks of the stream with start < upper and lower < start + 60, by start
    // (equal starts in read-root order; repeats are the caller's to merge).
    QList<ChunkFile> chunks(const QString& stream, TimeRange overlapping) const;
    QStringList days() const;
    QList<TimeRange> coverage(const QString& day) const;
    std::optional<double> earliestAvailableTime() const;

    // Maintenance.
    void prune(double retention, double now) const;
    Usage usage(double now) const;
    // Moves every archived chunk and sidecar of the read roots (but `destination`) into
    // `destination`; returns how many files were handled. Throws FileSystemError at the
    // first folder or copy that fails; calling it again continues the move.
    int relocate(const QString& destination, const std::function<bool()>& shouldContinue = {},
                 const Progress& progress = {}) const;
    void removeAll() const;
    // Free bytes (freeDiskSpace) of the volume holding `path`, measured
    // through its parent when it does not exist; nothing when neither can be read.
    std::optional<qint64> availableCapacity(const QString& path) const;
    void setCapacityReader(CapacityReader reader) { capacityReader_ = std::move(reader); }

    // The end of a day folder: the UTC midnight after its date plus 14 hours.
    static double dayEnd(const QString& day);

private:
    QStringList dayFolders(const QString& root) const;
    QStringList dayFolders(const QString& root, TimeRange touching) const;
    QList<ChunkFile> chunks(const QString& root, const QString& day, const QString& stream) const;
    bool isEmptyOfChunks(const QString& dayFolder) const;
    void enforceCapacity() const;
    // Deletes root/day when the root is one the program owns and the name is a day's.
    bool removeDayFolder(const QString& root, const QString& day) const;
    bool mayDeleteIn(const QString& root) const;

    std::optional<QString> configured_;
    QString fallback_;
    QStringList earlier_;
    CapacityReader capacityReader_;
};

} // namespace vt
