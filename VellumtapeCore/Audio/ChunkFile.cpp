/*
 * Turns the file names of buffer chunks into start times and back, and does the set arithmetic on
 * chunk lists. Names carry whole milliseconds while starts are seconds in a double, so merging
 * compares starts by a rounded millisecond key rather than as doubles. Sidecar paths are derived
 * from the audio URL by swapping the extension, which is how removal finds the unfinished mark
 * beside the audio.
 */
#include "VellumtapeCore/Audio/ChunkFile.h"

#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Audio/UnfinishedChunk.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace vt {

namespace {

// A signed 64-bit decimal integer: an optional sign and at least one digit, nothing else.
std::optional<qint64> parseInt64(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580 the digit 8 still fits and gives exactly the minimum, while 9 is
        // refused.
        if (value < (minimum + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so negating it would overflow.
        if (value == minimum) return std::nullopt;
        value = -value;
    }
    return value;
}

QString lastComponentWithoutExtension(const QUrl& url) {
    QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes, and a name whose sole dot comes first stays whole.
    if (dot > 0) name.truncate(dot);
    return name;
}

} // namespace

std::optional<ChunkFile> ChunkFile::fromBufferURL(const QUrl& url) {
    static const QString prefix = QStringLiteral("chunk-");
    const QString base = lastComponentWithoutExtension(url);
    if (!base.startsWith(prefix)) return std::nullopt;
    // "chunk-1500.m4a" leaves "1500" here and yields a start of 1.5 s; an empty or non-numeric
    // rest is refused.
    const auto ms = parseInt64(QStringView(base).mid(prefix.size()));
    if (!ms) return std::nullopt;
    return ChunkFile(url, double(*ms) / 1000.0, bufferChunkLength);
}

QString ChunkFile::bufferFileName(qint64 startMs) {
    return QStringLiteral("chunk-%1.m4a").arg(startMs);
}

QUrl ChunkFile::replacingExtension(const QUrl& url, const QString& extension) {
    QUrl out = url;
    QString path = url.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A leading dot of the file name is part of the name, not an extension.
    if (dot > slash + 1) path.truncate(dot);
    // The path was read decoded, so it must be set as decoded too: a literal percent sign in a
    // name would otherwise be taken as an escape.
    out.setPath(path + u'.' + extension, QUrl::DecodedMode);
    return out;
}

qint64 ChunkFile::millisecondKey(double start) {
    return std::llround(start * 1000.0);
}

void ChunkFile::remove() const {
    QFile::remove(path());
    LevelSidecar::remove(url);
    TranscriptSidecar::remove(url);
    QFile::remove(replacingExtension(url, QString::fromLatin1(UnfinishedChunk::markerExtension)).toLocalFile());
}

QList<TimeRange> ChunkFile::coverage(QList<double> starts) {
    std::sort(starts.begin(), starts.end());
    QList<TimeRange> spans;
    for (const double s : starts) {
        const double e = s + bufferChunkLength;
        // Starts 0, 60.4 and 200 give 0 to 120.4 and 200 to 260. Sorting first means that only the
        // last span can be extended.
        if (!spans.isEmpty() && s <= spans.last().upper + 0.5) {
            spans.last().upper = std::max(spans.last().upper, e);
        } else {
            spans.append({s, e});
        }
    }
    return spans;
}

QList<ChunkFile> ChunkFile::merged(const QList<ChunkFile>& first, const QList<ChunkFile>& second) {
    QList<ChunkFile> kept;
    kept.reserve(first.size() + second.size());
    std::unordered_set<qint64> seen;
    seen.reserve(size_t(first.size() + second.size()));
    for (const auto* list : {&first, &second}) {
        for (const ChunkFile& chunk : *list) {
            // The insertion succeeds only for a key not met before, so visiting `first` first lets
            // it win; repeats within one list are dropped as well.
            if (seen.insert(millisecondKey(chunk.start)).second) kept.append(chunk);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ChunkFile& a, const ChunkFile& b) { return a.start < b.start; });
    return kept;
}

} // namespace vt
