/*
 * Keeps archived chunks in root/day/stream folders spread over several roots, and finds, counts,
 * deletes and moves them there. New chunks go to the single root writeRoot() picks, while lookups
 * and maintenance walk readRoots(), then dayFolders(), then the two streams. Times come from file
 * names through ArchiveName, so no index has to be kept in step with the disk. Deletion of day
 * folders passes through removeDayFolder(), which refuses roots the program does not own.
 */
#include "VellumtapeCore/Stores/ArchiveStore.h"

#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Stores/FileTransfer.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/DiskSpace.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vt {

namespace {

// Seconds, like all times here: the buffer spans three hours and a chunk one minute.
constexpr double bufferSpan = 10'800;
constexpr double chunkLength = 60;
constexpr double day = 86'400;

QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool sameFolder(const QString& a, const QString& b) { return standardized(a) == standardized(b); }

// Every entry of a folder, hidden ones included, as the file system lists them; a folder
// that cannot be listed has none.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

QString join(const QString& a, const QString& b) { return a + u'/' + b; }

bool isSidecarOfChunkName(const QString& name) {
    const QFileInfo info(name);
    const QString ext = info.suffix();
    if (ext != QLatin1String("lvl") && ext != QLatin1String("json")) return false;
    // The cut leaves the dot in place, so only the extension is exchanged. A sidecar thus counts
    // exactly when the chunk name beside it would parse.
    const QString asChunk = name.left(name.size() - ext.size()) + QLatin1String(ArchiveName::fileExtension);
    return ArchiveName::start(asChunk).has_value();
}

void removeEntry(const QString& path) {
    removeRecursively(path); // a symlink goes itself, never what it points to
}

// The day folder and its stream folder, both private (0700).
void makeStreamFolder(const QString& streamFolder) {
    ensurePrivateFolder(QFileInfo(streamFolder).absolutePath());
    ensurePrivateFolder(streamFolder);
}

} // namespace

ArchiveStore::ArchiveStore(std::optional<QString> configured, QString fallback, QStringList earlier)
    : configured_(std::move(configured)), fallback_(std::move(fallback)), earlier_(std::move(earlier)) {}

ArchiveStore::ArchiveStore(std::optional<QString> configured) : ArchiveStore(std::move(configured), defaultFallback()) {}

QString ArchiveStore::defaultFallback() {
    return AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellumtape/archive");
}

QStringList ArchiveStore::streams() { return {QStringLiteral("mic"), QStringLiteral("sys")}; }

// Creates nothing. Only the last path component may be missing: when the parent is missing too, as
// with an unmounted volume whose mount folder is gone, the path is unusable and writing goes to
// the fallback.
bool ArchiveStore::isUsable(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return info.isDir() && info.isWritable();
    const QFileInfo parent(info.absolutePath());
    return parent.exists() && parent.isWritable();
}

// Checks the shape, not the calendar: "1234-99-99" passes. The fixed width of ASCII digits is what
// lets the rest of the code sort and compare day names as strings and get date order.
bool ArchiveStore::isValidDayName(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() != 10 || bytes[4] != '-' || bytes[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (bytes[i] < '0' || bytes[i] > '9') return false;
    return true;
}

// Decided anew for each chunk, so archiving shifts to the fallback while the chosen root is
// unavailable and returns to it afterwards.
QString ArchiveStore::writeRoot() const {
    if (configured_ && isUsable(*configured_)) return *configured_;
    return fallback_;
}

QStringList ArchiveStore::readRoots() const {
    QStringList roots;
    auto named = [&](const QString& root) {
        return std::any_of(roots.begin(), roots.end(), [&](const QString& r) { return sameFolder(r, root); });
    };
    // The order matters: chunks with equal starts are later returned in it. The chosen root must
    // be usable, an earlier one need only be a folder, and the fallback comes last even if it does
    // not exist yet, in which case it simply lists no days.
    if (configured_ && !sameFolder(*configured_, fallback_) && isUsable(*configured_)) roots << *configured_;
    // Roots chosen before whose archive stayed where it was: still read, counted and pruned.
    for (const QString& root : earlier_)
        if (!sameFolder(root, fallback_) && !named(root) && QFileInfo(root).isDir()) roots << root;
    roots << fallback_;
    return roots;
}

QStringList ArchiveStore::dayFolders(const QString& root) const {
    QStringList days;
    // Only real folders of a real root: a link there leads to someone else's files, which
    // are neither listed, moved nor deleted.
    if (!isRealFolder(root)) return days;
    for (const QString& name : entries(root))
        if (isValidDayName(name) && isRealFolder(join(root, name))) days << name;
    std::sort(days.begin(), days.end());
    return days;
}

QStringList ArchiveStore::dayFolders(const QString& root, TimeRange touching) const {
    // Widened by a day at each end, because a folder is named by the local date at the offset used
    // when its chunk was filed, which may differ from the current one. A range within the 10th
    // looks into the folders of the 9th to the 11th; chunks() then filters by exact time.
    const QString low = ArchiveName::dayFolder(touching.lower - day, ArchiveName::currentOffset(touching.lower));
    const QString high = ArchiveName::dayFolder(touching.upper + day, ArchiveName::currentOffset(touching.upper));
    QStringList out;
    for (const QString& name : dayFolders(root))
        if (low <= name && name <= high) out << name;
    return out;
}

QList<ChunkFile> ArchiveStore::chunks(const QString& root, const QString& dayName, const QString& stream) const {
    const QString folder = join(join(root, dayName), stream);
    QList<ChunkFile> out;
    if (!isRealFolderBelow(root, folder)) return out;
    for (const QString& name : entries(folder)) {
        if (!isRegularFile(join(folder, name))) continue; // a FIFO or a link is no chunk of ours
        if (const auto start = ArchiveName::start(name))
            out << ChunkFile(QUrl::fromLocalFile(join(folder, name)), *start, chunkLength);
    }
    return out;
}

void ArchiveStore::archive(const ChunkFile& chunk, const QString& stream) const {
    const int offset = ArchiveName::currentOffset(chunk.start);
    const QString root = writeRoot();
    const QString folder = join(join(root, ArchiveName::dayFolder(chunk.start, offset)), stream);
    // Into folders of the archive's own only: a root that is a link is refused like a
    // day or stream folder that is one.
    if (QFileInfo(root).isSymLink()) throw FileSystemError::makingFolder(root, QStringLiteral("폴더가 아닙니다"));
    makeStreamFolder(folder);
    SpotlightExclusion::apply(root);
    const QString target = join(folder, ArchiveName::fileName(chunk.start, offset));
    const QString source = chunk.path();

    // Failures are swallowed for each sidecar separately, so one that cannot move holds back
    // neither the other nor the chunk.
    auto moveSidecars = [&] {
        for (const QString& ext : {QStringLiteral("lvl"), QStringLiteral("json")}) {
            const QString from = ChunkFile::replacingExtension(chunk.url, ext).toLocalFile();
            if (!QFileInfo::exists(from)) continue;
            const QString to = ChunkFile::replacingExtension(QUrl::fromLocalFile(target), ext).toLocalFile();
            try {
                if (FileTransfer::isComplete(to, from, false)) QFile::remove(from);
                else FileTransfer::move(from, to);
            } catch (const Error&) {
                // The sidecar stays in the buffer folder; the chunk is filed all the same.
            }
        }
    };

    if (QFileInfo::exists(target)) {
        if (FileTransfer::isComplete(target, source, true)) {
            // Filed before (an earlier prune stopped half way): keep the archived copy,
            // bring along sidecars that did not make it, and drop the buffer's chunk.
            moveSidecars();
            QFile::remove(source);
            return;
        }
        // What lies there is not a whole copy of this chunk: the move below replaces it.
    }
    // The chunk goes first: if this throws, its sidecars are still beside it in the buffer and a
    // later attempt finds all of them together.
    FileTransfer::move(source, target);
    moveSidecars();
}

QList<ChunkFile> ArchiveStore::chunks(const QString& stream, TimeRange range) const {
    QList<ChunkFile> found;
    for (const QString& root : readRoots())
        for (const QString& dayName : dayFolders(root, range))
            for (const ChunkFile& c : chunks(root, dayName, stream))
                if (c.start < range.upper && range.lower < c.start + chunkLength) found << c;
    std::stable_sort(found.begin(), found.end(), [](const ChunkFile& a, const ChunkFile& b) { return a.start < b.start; });
    return found;
}

QStringList ArchiveStore::days() const {
    // The set merges a day that exists in more than one root into one name.
    QSet<QString> all;
    for (const QString& root : readRoots())
        for (const QString& name : entries(root))
            if (isValidDayName(name)) all.insert(name);
    QStringList sorted(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<TimeRange> ArchiveStore::coverage(const QString& dayName) const {
    QSet<qint64> seen;
    QList<double> starts;
    for (const QString& root : readRoots())
        for (const QString& stream : streams())
            for (const ChunkFile& c : chunks(root, dayName, stream))
                if (!seen.contains(ChunkFile::millisecondKey(c.start))) {
                    seen.insert(ChunkFile::millisecondKey(c.start));
                    starts << c.start;
                }
    return ChunkFile::coverage(starts);
}

std::optional<double> ArchiveStore::earliestAvailableTime() const {
    const QStringList all = days();
    if (all.isEmpty()) return std::nullopt;
    const QList<TimeRange> spans = coverage(all.first());
    if (spans.isEmpty()) return std::nullopt;
    return spans.first().lower;
}

// West of UTC a local date ends up to 12 hours after UTC midnight, so the 14 hours added here keep
// a folder from expiring while its own date still runs. Day number 100 ends at 101 × 86,400 +
// 50,400 = 8,776,800.
double ArchiveStore::dayEnd(const QString& name) {
    const qint64 y = name.left(4).toLongLong();
    const int m = name.mid(5, 2).toInt();
    const int d = name.mid(8, 2).toInt();
    return double(ArchiveName::daysFromCivil(y, m, d) + 1) * day + 50'400;
}

// Guards against deleting from a folder that merely contains date-like names: the root must carry
// the program's own folder name or be the fallback. Standardizing first removes a trailing slash,
// which would otherwise leave fileName() empty.
bool ArchiveStore::mayDeleteIn(const QString& root) const {
    if (QFileInfo(standardized(root)).fileName() == QLatin1String(chosenRootName)) return true;
    if (sameFolder(root, fallback_)) return true;
    // Logged once per folder: pruning runs every minute.
    static std::mutex mutex;
    static QSet<QString> reported;
    std::lock_guard lock(mutex);
    if (!reported.contains(standardized(root))) {
        reported.insert(standardized(root));
        DebugLog::shared().record(QStringLiteral("아카이브 폴더가 아니어서 삭제하지 않음: ") + root);
    }
    return false;
}

bool ArchiveStore::removeDayFolder(const QString& root, const QString& dayName) const {
    // The name check also protects the root itself: an empty name would make join() yield the
    // root's own path.
    if (!isValidDayName(dayName) || !mayDeleteIn(root)) return false;
    removeEntry(join(root, dayName));
    return true;
}

void ArchiveStore::prune(double retention, double now) const {
    // A chunk joins the archive only after the buffer's span, so that is added to the retention.
    // For 7 days the cutoff lies 10,800 + 604,800 + 60 = 615,660 seconds before now. Folders go
    // whole, once their last possible moment has passed it.
    const double cutoff = now - bufferSpan - retention - chunkLength;
    const QStringList roots = readRoots();
    for (const QString& root : roots)
        for (const QString& dayName : dayFolders(root))
            if (dayEnd(dayName) < cutoff) removeDayFolder(root, dayName);
    // Archiving is off, so the remaining days go too, however recent, and no capacity check is
    // needed.
    if (retention <= 0) {
        for (const QString& root : roots)
            for (const QString& dayName : dayFolders(root)) removeDayFolder(root, dayName);
        return;
    }
    enforceCapacity();
}

void ArchiveStore::enforceCapacity() const {
    for (const QString& root : readRoots()) {
        // Listed once, oldest first, and shortened on each pass whether or not the deletion was
        // allowed; this is what ends the loop for a root that stays below the floor. Space is
        // measured again after each folder, so no more days go than needed. An unreadable capacity
        // deletes nothing.
        QStringList days = dayFolders(root);
        for (;;) {
            const auto free = availableCapacity(root);
            if (!free || *free >= capacityFloor) break;
            if (days.isEmpty()) break;
            removeDayFolder(root, days.takeFirst());
        }
    }
}

std::optional<qint64> ArchiveStore::availableCapacity(const QString& path) const {
    const QString probe = QFileInfo::exists(path) ? path : QFileInfo(path).absolutePath();
    return capacityReader_ ? capacityReader_(probe) : freeDiskSpace(probe);
}

ArchiveStore::Usage ArchiveStore::usage(double now) const {
    qint64 bytes = 0;
    std::optional<double> oldest;
    for (const QString& root : readRoots())
        for (const QString& dayName : dayFolders(root))
            for (const QString& stream : streams()) {
                const QFileInfoList infos = QDir(join(join(root, dayName), stream))
                                                .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                   QDir::NoDotAndDotDot,
                                                               QDir::Unsorted);
                for (const QFileInfo& info : infos) {
                    if (info.isFile()) bytes += info.size();
                    if (const auto start = ArchiveName::start(info.fileName()))
                        oldest = oldest ? std::min(*oldest, *start) : *start;
                }
            }
    // Without a single chunk name the result is zero for both, even if stray files were counted.
    if (!oldest) return {0, 0};
    // An oldest chunk 30 hours back reaches 27 hours beyond the buffer, or 1.125 days, reported as
    // 2. One still within the buffer's span gives 0.
    const double reach = std::max(0.0, now - *oldest - bufferSpan);
    return {bytes, static_cast<int>(std::ceil(reach / day))};
}

int ArchiveStore::relocate(const QString& destination, const std::function<bool()>& shouldContinue,
                           const Progress& progress) const {
    QStringList sources;
    for (const QString& root : readRoots())
        if (!sameFolder(root, destination)) sources << root;

    struct Step {
        QString from;
        QString to;
        bool isChunk;
    };
    // Planned in full before anything moves, so the total is fixed for progress reports and no
    // folder changes while it is being listed. Names that are neither chunk nor sidecar are not
    // planned.
    std::vector<Step> plan;
    for (const QString& root : sources)
        for (const QString& dayName : dayFolders(root))
            for (const QString& stream : streams()) {
                const QString folder = join(join(root, dayName), stream);
                const QString target = join(join(destination, dayName), stream);
                if (!isRealFolderBelow(root, folder)) continue;
                for (const QString& name : entries(folder)) {
                    const bool isChunk = ArchiveName::start(name).has_value();
                    if (isChunk || isSidecarOfChunkName(name)) plan.push_back({join(folder, name), join(target, name), isChunk});
                }
            }

    const int total = static_cast<int>(plan.size());
    int done = 0;
    for (const Step& step : plan) {
        if (shouldContinue && !shouldContinue()) break;
        const QString parent = QFileInfo(step.to).absolutePath();
        makeStreamFolder(parent);
        // This check makes a repeated call continue an interrupted move. It also settles the same
        // file lying in two sources: the second step meets the copy the first one brought.
        if (FileTransfer::isComplete(step.to, step.from, step.isChunk)) {
            QFile::remove(step.from); // already there whole: only the source goes
        } else {
            FileTransfer::move(step.from, step.to); // replaces a partial or damaged copy
        }
        // Counts files already in place as well as moved ones, so a run that is not stopped ends
        // with done equal to total.
        ++done;
        if (progress) progress(done, total);
    }

    // Day folders still holding a chunk stay. The others are removed with whatever else lies in
    // them, provided mayDeleteIn() accepts the root.
    for (const QString& root : sources)
        for (const QString& dayName : dayFolders(root))
            if (isEmptyOfChunks(join(root, dayName))) removeDayFolder(root, dayName);
    return done;
}

// Looks only into the known stream folders; a missing one lists nothing and counts as empty.
bool ArchiveStore::isEmptyOfChunks(const QString& dayFolder) const {
    for (const QString& stream : streams())
        for (const QString& name : entries(join(dayFolder, stream)))
            if (ArchiveName::start(name)) return false;
    return true;
}

// Reaches just the roots readable now, so a chosen root that is unavailable at this moment keeps
// its days.
void ArchiveStore::removeAll() const {
    for (const QString& root : readRoots())
        for (const QString& dayName : dayFolders(root)) removeDayFolder(root, dayName);
}

} // namespace vt
