#pragma once

// Open chunks made by our own writer, damaged on purpose, and what FFmpeg decodes of them:
// the fixtures of the finishing tests and the fuzz driver over the start-up sweep
// (`vt-chunk-fuzz`). Header-only: it needs the platform layer and FFmpeg, which the
// shared test support does not link.

#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Stores/UnfinishedChunkSweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vt::test {

// ---- What FFmpeg makes of a file ----

// Samples decoded the way the `ffmpeg` command does: packets read until the first read
// error, a packet that does not decode skipped, the edit list applied. 0 when the file
// does not open.
inline qint64 ffmpegDecodedSamples(const QString& path) {
    AVFormatContext* fmt = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    if (avformat_open_input(&fmt, url.constData(), nullptr, nullptr) < 0) return 0;
    qint64 samples = 0;
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(fmt, nullptr) < 0
                           ? -1
                           : av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* dec = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(dec, frame) == 0) {
                samples += frame->nb_samples;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
            drain();
        }
        avcodec_send_packet(dec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return samples;
}

// The samples a finished file declares (its duration, as FFmpeg reads it).
inline std::optional<qint64> declaredSamples(const QString& path) {
    const auto seconds = test::ffmpegMedia().audioDuration(path);
    if (!seconds) return std::nullopt;
    return std::llround(*seconds * 48000);
}

// ---- Open chunks of our writer ----

// What a chunk being recorded holds on disk after `seconds` of audio (each second a tone
// of another level): the fragments written so far, the last one still in memory.
inline QByteArray makeOpenChunk(double seconds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("chunk-1.m4a");
    QByteArray bytes;
    AacFileWriter writer(path, AacFileWriter::Kind::chunk);
    const qint64 frames = qint64(seconds * 48000);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i) {
        const float level = 0.1f + 0.1f * float((i / 48000) % 8);
        samples[size_t(i)] = level * float(std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    }
    for (qint64 at = 0; at < frames; at += 4800) writer.write(samples.data() + at, std::min<qint64>(4800, frames - at));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    return bytes; // the writer finishes its own copy as it goes
}

// ---- Boxes of a fragmented chunk ----

struct Box {
    qint64 offset = 0; // of the header
    qint64 size = 0;
    QByteArray type;
    qint64 body() const { return offset + 8; }
};

inline quint32 be32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

inline void setBe32(QByteArray& b, qint64 at, quint32 v) {
    if (at < 0 || at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}

// The boxes (32-bit sizes, as our writer makes them) in [from, to).
inline std::vector<Box> boxesIn(const QByteArray& b, qint64 from, qint64 to) {
    std::vector<Box> out;
    while (from + 8 <= to) {
        const qint64 size = be32(b, from);
        if (size < 8 || from + size > to) break;
        out.push_back({from, size, b.mid(from + 4, 4)});
        from += size;
    }
    return out;
}

// Every box reached by the path of types, e.g. {"moof", "traf", "trun"}, in file order.
inline std::vector<Box> findBoxes(const QByteArray& b, const QList<QByteArray>& path) {
    std::vector<Box> level = boxesIn(b, 0, b.size());
    for (qsizetype depth = 0;; ++depth) {
        std::vector<Box> matching;
        for (const Box& box : level)
            if (box.type == path[depth]) matching.push_back(box);
        if (depth + 1 == path.size()) return matching;
        level.clear();
        for (const Box& box : matching) {
            const auto inner = boxesIn(b, box.body(), box.offset + box.size);
            level.insert(level.end(), inner.begin(), inner.end());
        }
    }
}

// The per-sample durations of every fragment (the track fragment's default and each run's
// own entries) multiplied by `factor`: a chunk whose index claims more than it holds.
inline QByteArray withDurationsTimes(QByteArray b, quint32 factor) {
    for (const Box& tfhd : findBoxes(b, {"moof", "traf", "tfhd"})) {
        const quint32 flags = be32(b, tfhd.body()) & 0xffffff;
        qint64 at = tfhd.body() + 8 + ((flags & 0x1) ? 8 : 0) + ((flags & 0x2) ? 4 : 0);
        if (flags & 0x8) setBe32(b, at, be32(b, at) * factor);
    }
    for (const Box& trun : findBoxes(b, {"moof", "traf", "trun"})) {
        const quint32 flags = be32(b, trun.body()) & 0xffffff;
        const quint32 count = be32(b, trun.body() + 4);
        qint64 at = trun.body() + 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
        const int entry = 4 * (((flags & 0x100) ? 1 : 0) + ((flags & 0x200) ? 1 : 0) + ((flags & 0x400) ? 1 : 0) +
                               ((flags & 0x800) ? 1 : 0));
        for (quint32 i = 0; i < count && (flags & 0x100) && at + 4 <= trun.offset + trun.size; ++i, at += entry)
            setBe32(b, at, be32(b, at) * factor);
    }
    return b;
}

// The media data of fragment `index` (from 0) overwritten, from `from` of its bytes on for
// `length` bytes, with a fixed pseudo-random pattern: packets that do not decode.
inline QByteArray withScrambledMedia(QByteArray b, int index, double from, double length) {
    const auto mdats = findBoxes(b, {"mdat"});
    if (index >= int(mdats.size())) return b;
    const Box& m = mdats[size_t(index)];
    const qint64 bodySize = m.size - 8;
    std::mt19937 random(20261217);
    const qint64 start = m.body() + qint64(double(bodySize) * from);
    const qint64 end = std::min(m.offset + m.size, start + qint64(double(bodySize) * length));
    for (qint64 at = start; at < end; ++at) b[at] = char(random() & 0xff);
    return b;
}

// The decode time of fragment `index` set back to `time` (in samples).
inline QByteArray withFragmentTime(QByteArray b, int index, quint32 time) {
    const auto tfdts = findBoxes(b, {"moof", "traf", "tfdt"});
    if (index >= int(tfdts.size())) return b;
    const Box& t = tfdts[size_t(index)];
    const bool wide = (be32(b, t.body()) >> 24) == 1;
    if (wide) {
        setBe32(b, t.body() + 4, 0);
        setBe32(b, t.body() + 8, time);
    } else {
        setBe32(b, t.body() + 4, time);
    }
    return b;
}

// The data offset of fragment `index`'s run pointed past the end of the file: its packets
// read short (FFmpeg flags them corrupt), the fragments after it are whole.
inline QByteArray withRunDataPastTheEnd(QByteArray b, int index) {
    const auto truns = findBoxes(b, {"moof", "traf", "trun"});
    if (index >= int(truns.size())) return b;
    const Box& t = truns[size_t(index)];
    if (be32(b, t.body()) & 0x1) setBe32(b, t.body() + 8, quint32(b.size()));
    return b;
}

// The size of sample `sample` in fragment `index`'s run set to `size`: a huge one makes
// FFmpeg read the rest of the fragment as that one packet, flagged corrupt.
inline QByteArray withSampleSize(QByteArray b, int index, int sample, quint32 size) {
    const auto truns = findBoxes(b, {"moof", "traf", "trun"});
    if (index >= int(truns.size())) return b;
    const Box& t = truns[size_t(index)];
    const quint32 flags = be32(b, t.body()) & 0xffffff;
    if (!(flags & 0x200)) return b;
    const qint64 first = t.body() + 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
    const int entry = 4 * (((flags & 0x100) ? 1 : 0) + 1 + ((flags & 0x400) ? 1 : 0) + ((flags & 0x800) ? 1 : 0));
    setBe32(b, first + qint64(sample) * entry + ((flags & 0x100) ? 4 : 0), size);
    return b;
}

// `data` put in at `at`, each box whose header starts at one of `enclosing` (all before
// `at`) grown by its size.
inline QByteArray inserted(QByteArray b, qint64 at, const QByteArray& data, const std::vector<qint64>& enclosing) {
    for (const qint64 box : enclosing) setBe32(b, box, be32(b, box) + quint32(data.size()));
    b.insert(at, data);
    return b;
}

inline QByteArray boxHeader(quint32 size, const char* type) {
    QByteArray h(8, '\0');
    setBe32(h, 0, size);
    h.replace(4, 4, QByteArray(type, 4));
    return h;
}

struct HandMadeDamage {
    const char* name;
    QByteArray bytes;
};

// Damages of a chunk's last fragment that a demuxer reading runs at any depth, or clamping
// a box that runs past its parent, takes seconds and gigabytes over: `chunk` is an open
// chunk of two fragments whose second run claims far more samples than the file holds
// (open-chunk-run-claims-16-days.m4a). Every one of them leaves the first fragment whole.
inline std::vector<HandMadeDamage> handMadeDamages(const QByteArray& chunk) {
    std::vector<HandMadeDamage> out;
    const auto moofs = findBoxes(chunk, {"moof"});
    const auto trafs = findBoxes(chunk, {"moof", "traf"});
    const auto truns = findBoxes(chunk, {"moof", "traf", "trun"});
    const auto moovs = findBoxes(chunk, {"moov"});
    if (moofs.size() < 2 || trafs.size() < 2 || truns.size() < 2 || moovs.empty()) return out;
    const Box moof = moofs[1], traf = trafs[1], trun = truns[1], moov = moovs[0];
    const QByteArray trafBytes = chunk.mid(traf.offset, traf.size);
    for (const char* wrapper : {"edts", "udta", "dinf"})
        out.push_back({wrapper, inserted(chunk, trun.offset, boxHeader(quint32(8 + trun.size), wrapper), {moof.offset, traf.offset})});
    out.push_back({"a second traf", inserted(chunk, traf.offset + traf.size, trafBytes, {moof.offset})});
    out.push_back({"traf inside a second moof", inserted(chunk, traf.offset, boxHeader(quint32(8 + traf.size), "moof"), {moof.offset})});
    out.push_back({"traf inside moov", inserted(chunk, moov.offset + moov.size, trafBytes, {moov.offset})});
    QByteArray trafPast = chunk;
    setBe32(trafPast, traf.offset, quint32(moof.size + 64));
    out.push_back({"traf size past its parent", trafPast});
    QByteArray trunPast = chunk;
    setBe32(trunPast, trun.offset, quint32(traf.size + 64));
    out.push_back({"trun size past its parent", trunPast});
    QByteArray trafHuge = chunk;
    setBe32(trafHuge, traf.offset, 0xffffffff);
    out.push_back({"traf size 0xffffffff", trafHuge});
    const qint64 padding = 4 * 1024 * 1024 + 16;
    QByteArray free32 = boxHeader(quint32(padding), "free");
    free32.append(QByteArray(padding - 8, '\0'));
    out.push_back({"moof over 4 MB", inserted(chunk, traf.offset + traf.size, free32, {moof.offset})});
    // The same with a 64-bit size: the header's size 1, then the size in 8 bytes.
    QByteArray wide = inserted(chunk, traf.offset + traf.size, free32, {moof.offset});
    QByteArray large(16, '\0');
    setBe32(large, 0, 1);
    large.replace(4, 4, "moof");
    setBe32(large, 12, quint32(be32(wide, moof.offset) + 8));
    wide.replace(moof.offset, 8, large);
    out.push_back({"moof over 4 MB, 64-bit size", wide});
    out.push_back({"cut just after the count", chunk.left(trun.body() + 8)});
    return out;
}

// A few seeded changes of the kinds a disk or a crash makes: bits flipped, bytes set,
// a field of the fragment index set to an odd value, a stretch zeroed, the end cut off.
inline QByteArray mutated(QByteArray b, quint64 seed) {
    std::mt19937_64 random(seed);
    const auto pick = [&](qint64 n) { return n <= 0 ? 0 : qint64(random() % quint64(n)); };
    std::vector<Box> fields;
    for (const QList<QByteArray>& path : {QList<QByteArray>{"moof", "traf", "trun"}, QList<QByteArray>{"moof", "traf", "tfhd"},
                                          QList<QByteArray>{"moof", "traf", "tfdt"}, QList<QByteArray>{"moof", "mfhd"},
                                          QList<QByteArray>{"moov", "mvex", "trex"}}) {
        const auto found = findBoxes(b, path);
        fields.insert(fields.end(), found.begin(), found.end());
    }
    const int changes = 1 + int(pick(4));
    for (int c = 0; c < changes && !b.isEmpty(); ++c) {
        switch (pick(6)) {
        case 0: { // a bit flipped anywhere
            const qint64 at = pick(b.size());
            b[at] = char(b[at] ^ char(1 << pick(8)));
            break;
        }
        case 1: // a byte set anywhere
            b[pick(b.size())] = char(pick(256));
            break;
        case 2:
        case 3: { // a 32-bit field of the fragment index set to an odd value
            if (fields.empty()) break;
            const Box& box = fields[size_t(pick(qint64(fields.size())))];
            const qint64 at = box.body() + 4 * pick((box.size - 8) / 4);
            static const quint32 odd[] = {0, 1, 2, 1023, 1025, 2048, 4096, 0x7fffffff, 0xffffffff, 48000, 0x80000000};
            const quint32 value = pick(2) ? odd[pick(std::size(odd))] : quint32(random());
            setBe32(b, at, value);
            break;
        }
        case 4: { // a stretch zeroed (a lost block)
            const qint64 at = pick(b.size());
            const qint64 n = std::min<qint64>(b.size() - at, 1 + pick(4096));
            for (qint64 i = 0; i < n; ++i) b[at + i] = 0;
            break;
        }
        default: // the end cut off
            b.truncate(pick(b.size()) + 1);
            break;
        }
    }
    return b;
}

// ---- Running the start-up sweep over one damaged chunk ----

struct SweepCheck {
    bool finished = false;    // a closed chunk now
    bool removed = false;     // deleted
    bool leftAsIs = false;    // unfinalized still, marked as not to be tried again
    qint64 decodedBefore = 0; // FFmpeg's samples of the open chunk (-1: not read)
    qint64 declared = -1;     // of the finished chunk
    qint64 decoded = -1;      // FFmpeg's samples of the finished chunk
    qint64 levels = -1;       // values in its level sidecar
    QString fault;            // empty when the sweep told the truth
};

// Puts `bytes` as the one chunk of a buffer's "mic" folder below `folder`, runs the
// start-up sweep with the program's finisher over it, twice, and checks the result
// against what FFmpeg decodes (of the open chunk too unless `readBefore` is false).
inline SweepCheck sweepOnce(const QString& folder, const QByteArray& bytes, bool readBefore = true) {
    QDir(folder).removeRecursively();
    RingBufferStore store(folder + "/buffer");
    QDir().mkpath(store.streamDirectory("mic"));
    const QString path = store.streamDirectory("mic") + "/chunk-1717171717000.m4a";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {.fault = "setup"};
    }
    SweepCheck out;
    out.decodedBefore = readBefore ? ffmpegDecodedSamples(path) : -1;
    // A damage that made a finished-looking file is not the sweep's to judge.
    if (MP4Integrity::verdict(path) != MP4Integrity::Verdict::unfinalized) return out;
    const auto first = store.pruneUnfinalized({"mic"}, AacFileWriter::finisher(test::ffmpegDecoder()));
    // A second start meets nothing left to do (and never the same failure again).
    int calls = 0;
    const auto second = store.pruneUnfinalized({"mic"}, [&](const QString& p) {
        ++calls;
        return AacFileWriter::finishUnfinished(p, test::ffmpegDecoder());
    });
    const QStringList left = QDir(store.streamDirectory("mic")).entryList(QDir::Files | QDir::Hidden);
    if (left.filter(".finishing.").size() > 0) out.fault = "a finishing copy was left behind";
    if (calls > 0) out.fault = "the same chunk was tried again at the next start";
    if (!QFileInfo::exists(path)) {
        out.removed = true;
        if (out.decodedBefore > 0)
            out.fault = QStringLiteral("deleted a chunk of which FFmpeg decodes %1 samples").arg(out.decodedBefore);
        return out;
    }
    const auto verdict = MP4Integrity::verdict(path);
    if (verdict != MP4Integrity::Verdict::finalized) {
        out.leftAsIs = QFileInfo::exists(UnfinishedChunkSweep::markerPath(path));
        if (!out.leftAsIs && out.fault.isEmpty()) out.fault = "left unfinished without a mark";
        // On a disk with room every chunk is finished or, with nothing in it, removed.
        if (out.fault.isEmpty()) out.fault = "could not be finished";
        if (first.setAside + first.kept != 1 && out.fault.isEmpty()) out.fault = "not counted";
        (void)second;
        return out;
    }
    out.finished = true;
    out.declared = declaredSamples(path).value_or(0);
    out.decoded = ffmpegDecodedSamples(path);
    const auto levels = LevelSidecar::read(QUrl::fromLocalFile(path));
    out.levels = levels ? levels->size() : -1;
    if (out.fault.isEmpty()) {
        if (out.declared > out.decoded)
            out.fault = QStringLiteral("declares %1 samples, FFmpeg decodes %2").arg(out.declared).arg(out.decoded);
        else if (out.levels != (out.decoded + 47'999) / 48'000)
            out.fault = QStringLiteral("level sidecar of %1 values for %2 samples").arg(out.levels).arg(out.decoded);
        else if (out.decoded < out.decodedBefore - 1024)
            out.fault = QStringLiteral("kept %1 samples of %2 that decode").arg(out.decoded).arg(out.decodedBefore);
    }
    return out;
}

// Where sweepOnce puts its chunk below `folder`.
inline QString sweptChunkPath(const QString& folder) {
    return RingBufferStore(folder + "/buffer").streamDirectory("mic") + "/chunk-1717171717000.m4a";
}

struct FuzzSummary {
    int cases = 0, finished = 0, removed = 0, leftAsIs = 0;
    QStringList faults; // "case: what"
};

// Every cut of `open` at a multiple of `cutStep` bytes, then `mutations` seeded mutations.
inline FuzzSummary fuzzSweep(const QByteArray& open, const QString& folder, qint64 cutStep, int mutations, quint64 seed,
                             const std::function<void(const QString& name, const QByteArray& input, const SweepCheck&)>& seen = {}) {
    FuzzSummary s;
    auto run = [&](const QString& name, const QByteArray& input) {
        const SweepCheck c = sweepOnce(folder, input);
        ++s.cases;
        s.finished += c.finished;
        s.removed += c.removed;
        s.leftAsIs += c.leftAsIs;
        if (!c.fault.isEmpty()) s.faults << name + ": " + c.fault;
        if (seen) seen(name, input, c);
    };
    if (cutStep > 0)
        for (qint64 cut = 0; cut < open.size(); cut += cutStep) run(QStringLiteral("cut %1").arg(cut), open.left(cut));
    for (int i = 0; i < mutations; ++i) run(QStringLiteral("seed %1").arg(seed + quint64(i)), mutated(open, seed + quint64(i)));
    return s;
}

} // namespace vt::test
