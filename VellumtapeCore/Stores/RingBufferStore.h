#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/ChunkTimeline.h"
#include "VellumtapeCore/Audio/LevelTrack.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Audio/TranscriptTrack.h"
#include "VellumtapeCore/Audio/UnfinishedChunk.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

class ArchiveStore;

// The rolling buffer: the last three hours of one-minute chunks, one folder per stream
// ("buffer/mic", "buffer/sys"), each chunk "chunk-<ms>.m4a" with its sidecars. Lists
// chunks, answers span lookups (merged with the archive when one is attached), builds
// level and transcript tracks, ages chunks out into the archive or away, and removes
// chunks a crash left unfinished. Reads the file system afresh on every call; only the
// attached archive is shared state.
//
// A chunk's `start` is where it lies in real time on the wall clock as it is now
// (ChunkTimeline): its name, unless the wall clock stepped since it was opened, or a boot
// before this one would lie after (or reach into) the next boot: the boots lie in the
// order they ran (BootSequence, the file "boots" of the buffer). Lookups, tracks, the
// earliest time, previews, filing into the archive and ageing all go by it.
class RingBufferStore {
public:
    static constexpr double chunkDuration = 60;
    static constexpr double retention = 10'800;     // 3 h
    static constexpr double overflowLimit = 21'600; // 6 h: a chunk the archive refused goes anyway
    // How far the wall clock of a fresh boot may be off before the network sets it: a
    // hardware clock kept in local time, at most 14 h from UTC.
    static constexpr double wallClockDoubt = 50'400;

    // The streams the store iterates itself, in this order.
    static QStringList streams();

    // A function that files one chunk of a stream into the archive; throws when it cannot.
    using Archiving = std::function<void(const ChunkFile& chunk, const QString& stream)>;

    RingBufferStore(); // …/vellumtape/buffer in the data folder; nothing is created
    explicit RingBufferStore(QString baseDirectory);

    const QString& baseDirectory() const { return baseDirectory_; }
    QString rootDirectory() const;
    QString sessionsDirectory() const;
    QString streamDirectory(const QString& stream) const;

    // Keeps indexers out of the buffer and the sessions folder (creating both).
    void excludeFromSpotlight() const;

    // The clocks the chunks are placed against (tests); set before the store is shared.
    using Clock = std::function<ChunkTimeline::Reading()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The two clocks as the store reads them now.
    ChunkTimeline::Reading clockNow() const;
    // A store over the same folders (and the archive attached now) whose chunks keep the
    // places they had at `anchor`: its wall clock runs on from there by real time only, so
    // a step of the wall clock after `anchor` moves nothing in it; after a reboot the chunks
    // of the anchor's boot lie as they did at `anchor`. A window reads its stretch from one,
    // so that what it shows and what it composes stay where it opened, and a capture is
    // made from one steadied at the reading its record keeps.
    std::shared_ptr<RingBufferStore> steadiedAt(const ChunkTimeline::Reading& anchor) const;

    std::shared_ptr<const ArchiveStore> archive() const;
    void setArchive(std::shared_ptr<const ArchiveStore> archive);

    // The stream's chunks, by start (the one being written included), placed in real time,
    // each as long as its file declares (a chunk closed early at a pause or a reboot holds
    // less than a minute; the one being written counts as a whole minute).
    QList<ChunkFile> chunks(const QString& stream) const;
    // Chunks with start < upper and lower < their end, the archive's merged in (a buffer
    // chunk wins over an archived one of the same millisecond).
    QList<ChunkFile> chunks(const QString& stream, TimeRange overlapping) const;
    LevelTrack levels(const QString& stream, TimeRange range) const;
    TranscriptTrack transcript(const QString& stream, TimeRange range) const;

    // The earliest chunk start of "mic" and "sys" (never the archive).
    std::optional<double> earliestAvailableTime() const;
    // now − earliest, limited to 0 … 10,800; 0 without an earliest time.
    static double reachableSeconds(std::optional<double> earliest, double now);
    // Bytes of every entry of the two stream folders.
    qint64 totalBytes() const;

    // Hands chunks whose minute has left the three-hour window to `archiving`, or deletes
    // them when there is none; a chunk the archive refuses is deleted after six hours. Ages
    // go by where chunks lie in real time: a step of the wall clock while the machine runs
    // ages nothing, and a boot lies before every boot that ran after it whatever its names
    // say, so names set ahead keep no audio past its time. A chunk of an earlier boot ages
    // only once this boot has run three hours, or when the wall clock puts it further back
    // than a fresh boot's clock can be wrong. A chunk whose place rests on anything but
    // boot-clock readings that agree (its own reading alone, which no other one agrees with,
    // or a boot known only from such readings) ages only once its name says so too: a
    // damaged reading deletes nothing recent.
    void prune(double now, const Archiving& archiving = {}) const;
    // What became of the unfinalized chunks.
    struct Leftovers {
        int finished = 0; // made closed chunks again
        int removed = 0;  // no audio in them decoded (or no finisher was given)
        int kept = 0;     // could not be finished now (a full disk): met again next time
        int setAside = 0; // cannot be finished: left as they are, not tried again
    };
    // Finishes every unfinalized chunk of the given streams (crash leftovers, chunks a full
    // disk left open) with `finisher`; deletes, with its sidecars, only a chunk of which no
    // audio decodes (every one when no finisher is given). Only while no writer has a
    // chunk open. A stream folder that is not a real folder of the buffer is left alone.
    Leftovers pruneUnfinalized(const QStringList& streams, const UnfinishedChunk::Finisher& finisher = {}) const;

private:
    // A chunk as listed: where it lies, what its name says, the boot-clock reading it
    // carries (only one that can be true of it) and what its place rests on.
    struct Placed {
        ChunkFile chunk;
        double named = 0;
        std::optional<BootTime> stamp;
        ChunkTimeline::Witness witness = ChunkTimeline::Witness::name;
    };
    // The stream's chunks and their readings (only ones that can be true of them), as listed.
    struct Listing {
        QList<ChunkFile> chunks;
        QList<std::optional<BootTime>> stamps;
    };
    Listing listing(const QString& stream, const ChunkTimeline::Reading& clocks) const;
    // Where the order of the boots that recorded into the buffer is kept (BootSequence).
    QString bootSequencePath() const;
    QList<Placed> placed(const QString& stream, const ChunkTimeline::Reading& clocks) const;
    static bool oldEnough(const Placed& chunk, double now, const ChunkTimeline::Reading& clocks);

    // What each chunk file declared (its length, its boot-clock reading) when the listing
    // last read it, kept while the file stays as it was: shared with the store's views.
    struct Notes;
    QString baseDirectory_;
    std::shared_ptr<Notes> notes_;
    Clock clock_;
    mutable std::mutex archiveLock_;
    std::shared_ptr<const ArchiveStore> archive_;
};

} // namespace vt
