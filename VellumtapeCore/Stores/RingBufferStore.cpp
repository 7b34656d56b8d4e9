#include "VellumtapeCore/Stores/RingBufferStore.h"

#include "VellumtapeCore/Audio/HeldLength.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Stores/BootSequence.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Stores/UnfinishedChunkSweep.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace vt {

namespace {

// What a chunk holds: the length its finished file declares, as its writer kept it beside
// the file, else read from its header (a few small reads, nothing decoded). The chunk
// being written (or one a crash left open) declares none yet and counts as a whole minute;
// so does one that claims more than a chunk can hold.
double heldLength(const QString& path) {
    std::optional<double> declared = HeldLength::of(path);
    if (!declared) declared = MP4Integrity::declaredSeconds(path);
    if (!declared || !(*declared > 0) || *declared > RingBufferStore::chunkDuration + 1) return RingBufferStore::chunkDuration;
    return *declared;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool operator<(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

} // namespace

struct RingBufferStore::Notes {
    // A chunk file as it was read, and what it declared then. Any write to it, and any change
    // of its attributes, moves its change time; a file put in its place is another inode.
    struct Entry {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        double length = 0;
        std::optional<BootTime> stamp;

        bool describes(const struct stat& st) const {
            return device == st.st_dev && inode == st.st_ino && size == st.st_size && modified == st.st_mtim &&
                   changed == st.st_ctim;
        }
    };
    std::mutex lock;
    QHash<QString, QHash<QString, Entry>> folders; // stream folder -> chunk name -> entry
};

QStringList RingBufferStore::streams() { return {QStringLiteral("mic"), QStringLiteral("sys")}; }

RingBufferStore::RingBufferStore()
    : RingBufferStore(AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellumtape/buffer")) {}

RingBufferStore::RingBufferStore(QString baseDirectory)
    : baseDirectory_(std::move(baseDirectory)), notes_(std::make_shared<Notes>()) {}

QString RingBufferStore::rootDirectory() const { return QFileInfo(baseDirectory_).absolutePath(); }

QString RingBufferStore::sessionsDirectory() const { return rootDirectory() + QStringLiteral("/sessions"); }

QString RingBufferStore::streamDirectory(const QString& stream) const { return baseDirectory_ + u'/' + stream; }

void RingBufferStore::excludeFromSpotlight() const {
    SpotlightExclusion::apply(baseDirectory_);
    SpotlightExclusion::apply(sessionsDirectory());
}

std::shared_ptr<const ArchiveStore> RingBufferStore::archive() const {
    std::lock_guard lock(archiveLock_);
    return archive_;
}

void RingBufferStore::setArchive(std::shared_ptr<const ArchiveStore> archive) {
    std::lock_guard lock(archiveLock_);
    archive_ = std::move(archive);
}

QList<ChunkFile> RingBufferStore::chunks(const QString& stream) const {
    QList<ChunkFile> out;
    for (const Placed& p : placed(stream, clockNow())) out << p.chunk;
    return out;
}

RingBufferStore::Listing RingBufferStore::listing(const QString& stream, const ChunkTimeline::Reading& clocks) const {
    const QString folder = streamDirectory(stream);
    Listing out;
    // Only a folder of the buffer's own: a stream folder (or the buffer) that is a link
    // leads to someone else's files, which are neither finished, filed nor deleted here.
    if (!isRealFolderBelow(baseDirectory_, folder)) return out;
    // What a chunk declares is read again only when its file changed since it was last read.
    // A file that changed at or after the moment this listing began is not kept: a change
    // later within the same clock tick would leave its times as they are.
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
    QHash<QString, Notes::Entry> known;
    {
        std::lock_guard lock(notes_->lock);
        known = notes_->folders.value(folder);
    }
    QHash<QString, Notes::Entry> kept;
    for (const QString& name : entries(folder)) {
        if (QFileInfo(name).suffix() != QLatin1String("m4a") || !name.startsWith(QLatin1String("chunk-"))) continue;
        // Only a regular file is a chunk: a FIFO named like one would block whoever opens
        // it, and a symlink leads out of the buffer.
        const QString path = folder + u'/' + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (auto chunk = ChunkFile::fromBufferURL(QUrl::fromLocalFile(path))) {
            std::optional<BootTime> stamp;
            const auto note = known.constFind(name);
            if (note != known.cend() && note->describes(st)) {
                chunk->length = note->length;
                stamp = note->stamp;
                kept.insert(name, *note);
            } else {
                chunk->length = heldLength(chunk->path());
                stamp = BootTime::of(chunk->path());
                if (st.st_ctim < began)
                    kept.insert(name, Notes::Entry{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, chunk->length, stamp});
            }
            // A reading that cannot be true of its chunk is none.
            if (stamp && !ChunkTimeline::credible(*stamp, chunk->start, clocks)) stamp.reset();
            out.chunks << *chunk;
            out.stamps << stamp;
        }
    }
    {
        std::lock_guard lock(notes_->lock);
        notes_->folders.insert(folder, std::move(kept));
    }
    return out;
}

QString RingBufferStore::bootSequencePath() const { return baseDirectory_ + QStringLiteral("/boots"); }

QList<RingBufferStore::Placed> RingBufferStore::placed(const QString& stream, const ChunkTimeline::Reading& clocks) const {
    Listing all = listing(stream, clocks);
    const qsizetype own = all.chunks.size();
    const auto ofAnotherBoot = [&](const std::optional<BootTime>& stamp) {
        return stamp && (!clocks.boot || stamp->boot != clocks.boot->boot);
    };
    // Across a reboot the boots lie in the order they ran, and each is moved alike in every
    // stream: the streams are placed together.
    QStringList order;
    if (std::any_of(all.stamps.cbegin(), all.stamps.cend(), ofAnotherBoot)) {
        for (const QString& other : streams()) {
            if (other == stream) continue;
            const Listing more = listing(other, clocks);
            all.chunks << more.chunks;
            all.stamps << more.stamps;
        }
        QHash<QString, double> present; // boot -> its newest name
        for (qsizetype i = 0; i < all.chunks.size(); ++i)
            if (all.stamps[i])
                present[all.stamps[i]->boot] = std::max(present.value(all.stamps[i]->boot, all.chunks[i].start), all.chunks[i].start);
        order = BootSequence(bootSequencePath())
                    .including(clocks.boot ? std::optional<QString>(clocks.boot->boot) : std::nullopt, present);
    }
    QList<ChunkFile> chunks = all.chunks;
    const QList<ChunkTimeline::Witness> witnesses = ChunkTimeline::place(chunks, all.stamps, clocks, order);
    QList<Placed> out;
    out.reserve(own);
    for (qsizetype i = 0; i < own; ++i) out << Placed{chunks[i], all.chunks[i].start, all.stamps[i], witnesses[i]};
    std::stable_sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.chunk.start < b.chunk.start; });
    return out;
}

ChunkTimeline::Reading RingBufferStore::clockNow() const { return clock_ ? clock_() : ChunkTimeline::Reading::now(); }

std::shared_ptr<RingBufferStore> RingBufferStore::steadiedAt(const ChunkTimeline::Reading& anchor) const {
    auto view = std::make_shared<RingBufferStore>(baseDirectory_);
    view->notes_ = notes_;
    view->setClock([clock = clock_, anchor] {
        const ChunkTimeline::Reading now = clock ? clock() : ChunkTimeline::Reading::now();
        // After a reboot the chunks of the anchor's boot lie as they lay at the anchor (and
        // this boot's, all later, by their own newest chunk).
        if (anchor.boot && now.boot && anchor.boot->boot != now.boot->boot) return anchor;
        return ChunkTimeline::steadied(anchor, now);
    });
    view->setArchive(archive());
    return view;
}

QList<ChunkFile> RingBufferStore::chunks(const QString& stream, TimeRange range) const {
    QList<ChunkFile> buffered;
    for (const ChunkFile& c : chunks(stream))
        if (c.start < range.upper && range.lower < c.end()) buffered << c;
    const auto attached = archive(); // read under the lock, used outside it
    if (!attached) return buffered;
    return ChunkFile::merged(buffered, attached->chunks(stream, range));
}

LevelTrack RingBufferStore::levels(const QString& stream, TimeRange range) const {
    return LevelTrack::assemble(chunks(stream, range), range,
                                [](const ChunkFile& c) { return LevelSidecar::read(c.url); });
}

TranscriptTrack RingBufferStore::transcript(const QString& stream, TimeRange range) const {
    return TranscriptTrack::assemble(chunks(stream, range), stream,
                                     [](const QUrl& url) { return TranscriptSidecar::read(url); });
}

std::optional<double> RingBufferStore::earliestAvailableTime() const {
    std::optional<double> earliest;
    for (const QString& stream : streams()) {
        const auto list = chunks(stream);
        if (list.isEmpty()) continue;
        earliest = earliest ? std::min(*earliest, list.first().start) : list.first().start;
    }
    return earliest;
}

double RingBufferStore::reachableSeconds(std::optional<double> earliest, double now) {
    if (!earliest) return 0;
    return std::clamp(now - *earliest, 0.0, retention);
}

qint64 RingBufferStore::totalBytes() const {
    qint64 total = 0;
    for (const QString& stream : streams()) {
        const QFileInfoList infos = QDir(streamDirectory(stream))
                                        .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot,
                                                       QDir::Unsorted);
        for (const QFileInfo& info : infos)
            if (info.isFile()) total += info.size();
    }
    return total;
}

bool RingBufferStore::oldEnough(const Placed& p, double now, const ChunkTimeline::Reading& clocks) {
    const double edge = now - retention - chunkDuration;
    if (!(p.chunk.start < edge)) return false;
    // Only readings that agree age a chunk its name calls younger than the window: one no
    // other agrees with may be damaged, whatever it says, and so may every reading of a boot
    // known from such readings alone.
    if (p.witness != ChunkTimeline::Witness::readings && !(p.named < edge)) return false;
    // A chunk of an earlier boot lies where its name says, and the wall clock may be hours
    // off until the network corrects it (a hardware clock kept in local time starts up to
    // 14 h ahead). It is surely old only once this boot has itself run past the window, or
    // when it lies further back than any such error can explain.
    if (!p.stamp || !clocks.boot || p.stamp->boot == clocks.boot->boot) return true;
    return clocks.boot->seconds >= retention + chunkDuration || p.chunk.start < edge - wallClockDoubt;
}

void RingBufferStore::prune(double now, const Archiving& archiving) const {
    const ChunkTimeline::Reading clocks = clockNow();
    for (const QString& stream : streams()) {
        for (const Placed& p : placed(stream, clocks)) {
            if (!oldEnough(p, now, clocks)) continue;
            const ChunkFile& chunk = p.chunk;
            if (!archiving) {
                chunk.remove();
                continue;
            }
            try {
                archiving(chunk, stream);
            } catch (...) {
                // Offered again next minute; past six hours it goes anyway.
                if (chunk.start < now - overflowLimit) chunk.remove();
            }
        }
    }
}

RingBufferStore::Leftovers RingBufferStore::pruneUnfinalized(const QStringList& streamNames,
                                                             const UnfinishedChunk::Finisher& finisher) const {
    Leftovers out;
    for (const QString& stream : streamNames) {
        // Every chunk, not only the newest: one open when the disk filled stays behind
        // unfinished, and later chunks pile up on top of it.
        for (const ChunkFile& chunk : chunks(stream)) {
            if (MP4Integrity::verdict(chunk.path()) != MP4Integrity::Verdict::unfinalized) continue;
            switch (UnfinishedChunkSweep::handle(chunk.path(), finisher)) {
            case UnfinishedChunkSweep::Handled::finished: ++out.finished; break;
            case UnfinishedChunkSweep::Handled::kept: ++out.kept; break;
            case UnfinishedChunkSweep::Handled::setAside: ++out.setAside; break;
            case UnfinishedChunkSweep::Handled::remove:
                chunk.remove();
                ++out.removed;
                break;
            }
        }
    }
    return out;
}

} // namespace vt
