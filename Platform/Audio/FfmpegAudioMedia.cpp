#include "Platform/Audio/FfmpegAudioMedia.h"

#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegLogging.h"
#include "Platform/Audio/SplicedAacEncoding.h"
#include "VellumtapeCore/Composition/CompositionReader.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Support/AtomicFileWriter.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "Platform/System/FreedMemory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>

namespace vt {

namespace {

// Packets kept before the first wanted sample so that the decoder's overlap is settled
// when it gets there; the edit list hides their output.
constexpr int kPrerollPackets = 2;

struct InputFile {
    AVFormatContext* format = nullptr;
    int stream = -1;
    ~InputFile() { avformat_close_input(&format); }

    bool open(const QString& path) {
        const QByteArray file = QFile::encodeName(path);
        if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) return false;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream < 0 || durationSeconds() <= 0) {
            // Formats without a header that says it all (raw streams) need a probe.
            if (avformat_find_stream_info(format, nullptr) < 0) return false;
            stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        }
        return stream >= 0;
    }
    AVStream* st() const { return format->streams[stream]; }
    double durationSeconds() const {
        if (stream < 0) return 0;
        if (st()->duration != AV_NOPTS_VALUE && st()->duration > 0) return double(st()->duration) * av_q2d(st()->time_base);
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return double(format->duration) / AV_TIME_BASE;
        return 0;
    }
    bool isAacInMp4() const {
        return stream >= 0 && st()->codecpar->codec_id == AV_CODEC_ID_AAC && format->iformat &&
               QByteArray(format->iformat->name).split(',').contains("mp4");
    }
};

// The export's file: a new hidden file beside `target` (ending in ".m4a", which the M4A
// muxer expects), made by PartialAudioFile so that a save's note names this very file (a
// kill leaves it, for the next start to remove by that note), written by the muxer through
// its name and put in place whole by the checked write, or removed on every other way out.
// nullopt when it could not be made.
std::optional<AtomicFileWriter> exportFile(const QString& target) {
    AtomicFileWriter::Options options;
    options.temporaryName = QFileInfo(PartialAudioFile::make(target)).fileName();
    options.adoptTemporary = true;
    try {
        return std::optional<AtomicFileWriter>(std::in_place, target, options);
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
}

// Synced, renamed over the target (replacing it in one step), the folder synced.
bool moveIntoPlace(AtomicFileWriter& file) {
    try {
        return file.commit();
    } catch (const FileSystemError&) {
        return false;
    }
}

} // namespace

FfmpegAudioMedia::FfmpegAudioMedia(const AudioDecoding& decoding, Encoding encoding)
    : decoding_(decoding), encoding_(encoding) {
    quietFfmpegLogging();
}
FfmpegAudioMedia::FfmpegAudioMedia(const AudioDecoding& decoding) : FfmpegAudioMedia(decoding, Encoding{}) {}

int FfmpegAudioMedia::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

std::optional<double> FfmpegAudioMedia::audioDuration(const QString& path) const {
    InputFile in;
    if (!in.open(path)) return std::nullopt;
    const double d = in.durationSeconds();
    if (!(d > 0)) return std::nullopt;
    return d;
}

bool FfmpegAudioMedia::isAacInMp4(const QString& path) const {
    InputFile in;
    return in.open(path) && in.isAacInMp4();
}

std::optional<CompositionSegment> FfmpegAudioMedia::copyableStretch(const AudioComposition& composition) {
    if (composition.trackCount() != 1) return std::nullopt;
    std::optional<CompositionSegment> stretch;
    for (const auto& seg : composition.track(0).segments()) {
        if (seg.isSilence()) return std::nullopt; // a copy cannot hold silence
        if (!stretch) {
            stretch = seg;
        } else if (seg.path == stretch->path && seg.sourceStart == stretch->sourceStart + stretch->length) {
            stretch->length += seg.length; // continues the same file
        } else {
            return std::nullopt; // a join of two encodings
        }
    }
    return stretch;
}

bool FfmpegAudioMedia::exportComposition(const AudioComposition& composition, const QString& path, Preset preset,
                                         const CancelToken& cancel, WorkProgress* progress) const {
    cancel.throwIfCancelled();
    if (preset == Preset::Passthrough) {
        // A copy takes a moment: its progress goes from nothing to all at once.
        const auto stretch = copyableStretch(composition);
        const bool copied = stretch && copyPackets(*stretch, path, cancel);
        if (copied && progress) {
            progress->setTotal(composition.duration());
            progress->add(composition.duration());
        }
        return copied;
    }
    return encode(composition, path, cancel, progress);
}

bool FfmpegAudioMedia::copyPackets(const CompositionSegment& stretch, const QString& target,
                                   const CancelToken& cancel) const {
    InputFile in;
    if (!in.open(stretch.path) || !in.isAacInMp4()) return false;
    AVStream* ist = in.st();
    const AVCodecParameters* par = ist->codecpar;
    if (par->sample_rate <= 0 || par->frame_size < 0) return false;
    const AVRational tb = ist->time_base;
    // Composition units (1/48000 s) to the input's time base; exact when that is the sample
    // rate, as in every file our writer makes.
    const auto toTs = [&](qint64 units) { return av_rescale_q(units, AVRational{1, AudioComposition::timescale}, tb); };
    const qint64 startTs = toTs(stretch.sourceStart);
    const qint64 endTs = startTs + toTs(stretch.length);
    const qint64 frameTs = av_rescale_q(par->frame_size > 0 ? par->frame_size : 1024, AVRational{1, par->sample_rate}, tb);
    const qint64 prerollTs = kPrerollPackets * frameTs;
    if (startTs > prerollTs && av_seek_frame(in.format, in.stream, startTs - prerollTs, AVSEEK_FLAG_BACKWARD) < 0)
        return false;

    auto file = exportFile(target);
    if (!file) return false;
    const QByteArray tempName = QFile::encodeName(file->temporaryPath());
    AVFormatContext* out = nullptr;
    AVPacket* pkt = av_packet_alloc();
    bool ok = false;
    bool cancelled = false;
    bool wroteHeader = false;
    qint64 packets = 0;
    do {
        if (!pkt || avformat_alloc_output_context2(&out, nullptr, "ipod", tempName.constData()) < 0 || !out) break;
        AVStream* ost = avformat_new_stream(out, nullptr);
        if (!ost || avcodec_parameters_copy(ost->codecpar, par) < 0) break;
        ost->codecpar->codec_tag = 0;
        if (ost->codecpar->frame_size <= 0) ost->codecpar->frame_size = int(av_rescale_q(frameTs, tb, AVRational{1, par->sample_rate}));
        ost->time_base = tb;
        if (avio_open(&out->pb, tempName.constData(), AVIO_FLAG_WRITE) < 0) break;
        // Header durations in samples, so that the edit list cuts the copy exactly.
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "movie_timescale", par->sample_rate, 0);
        const int header = avformat_write_header(out, &options);
        av_dict_free(&options);
        if (header < 0) break;
        wroteHeader = true;
        bool failed = false;
        while (!failed) {
            if ((packets & 255) == 0 && cancel.isCancelled()) {
                cancelled = true;
                break;
            }
            const int rc = av_read_frame(in.format, pkt);
            if (rc < 0) break; // end of the file
            if (pkt->stream_index != in.stream || pkt->pts == AV_NOPTS_VALUE) {
                av_packet_unref(pkt);
                continue;
            }
            const qint64 pts = pkt->pts;
            const qint64 dur = pkt->duration > 0 ? pkt->duration : frameTs;
            if (pts >= endTs) {
                av_packet_unref(pkt);
                break;
            }
            if (pts + dur <= startTs - prerollTs) {
                av_packet_unref(pkt);
                continue;
            }
            pkt->pts = pkt->dts = pts - startTs;
            // The last packet is cut short so that the track ends on the wanted sample.
            pkt->duration = std::min(dur, endTs - pts);
            pkt->stream_index = 0;
            pkt->pos = -1;
            av_packet_rescale_ts(pkt, tb, ost->time_base);
            if (av_write_frame(out, pkt) < 0) failed = true;
            av_packet_unref(pkt);
            ++packets;
        }
        if (failed || cancelled || packets == 0) break;
        if (av_write_trailer(out) < 0) break;
        wroteHeader = false;
        avio_flush(out->pb);
        ok = out->pb->error >= 0;
    } while (false);
    if (out) {
        if (wroteHeader) av_write_trailer(out);
        if (out->pb) avio_closep(&out->pb);
        avformat_free_context(out);
    }
    av_packet_free(&pkt);
    if (!ok) {
        if (cancelled) throw CancelledError();
        return false;
    }
    return moveIntoPlace(*file);
}

bool FfmpegAudioMedia::encode(const AudioComposition& composition, const QString& target,
                              const CancelToken& cancel, WorkProgress* progress) const {
    // The encoders' threads have freed what they held by the time this returns, however it
    // returns; the allocator gives it back to the system then.
    const auto giveBack = qScopeGuard(&FreedMemory::giveBack);
    auto file = exportFile(target);
    if (!file) return false;
    const QString temp = file->temporaryPath();
    const int threads = encoding_.threads > 0 ? encoding_.threads : usableCores();
    const qint64 length = composition.duration();
    if (progress) progress->setTotal(length);
    const qint64 stretch =
        encoding_.stretchFrames > 0 ? encoding_.stretchFrames : SplicedAacEncoding::stretchFor(length, threads);
    bool ok = false;
    if (threads > 1 && length > stretch) {
        SplicedAacEncoding::Settings settings;
        settings.threads = threads;
        settings.stretchFrames = stretch;
        settings.progress = progress;
        try {
            SplicedAacEncoding::write(decoding_, composition, temp, settings, cancel);
            ok = true;
        } catch (const CancelledError&) {
            throw;
        } catch (const Error&) {
            ok = false;
        }
    } else {
        ok = encodeWithOneEncoder(composition, temp, cancel, progress);
    }
    if (!ok) return false;
    return moveIntoPlace(*file);
}

bool FfmpegAudioMedia::encodeWithOneEncoder(const AudioComposition& composition, const QString& temp,
                                            const CancelToken& cancel, WorkProgress* progress) const {
    constexpr qint64 block = 16384;

    // Decoding and encoding run side by side: a reader thread fills blocks, this thread
    // encodes them; a small queue bounds the memory.
    struct Pipe {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::vector<float>> full;
        bool done = false;
        bool stop = false;
    } pipe;
    std::thread reader([&] {
        CompositionReader source(decoding_, composition);
        for (;;) {
            std::vector<float> buf(static_cast<size_t>(block));
            const qint64 n = source.read(buf.data(), block);
            buf.resize(size_t(n));
            std::unique_lock lock(pipe.m);
            pipe.cv.wait(lock, [&] { return pipe.full.size() < 8 || pipe.stop; });
            if (pipe.stop) return;
            if (n == 0) {
                pipe.done = true;
                pipe.cv.notify_all();
                return;
            }
            pipe.full.push_back(std::move(buf));
            pipe.cv.notify_all();
        }
    });
    const auto finishReader = [&] {
        {
            std::lock_guard lock(pipe.m);
            pipe.stop = true;
        }
        pipe.cv.notify_all();
        reader.join();
    };

    bool cancelled = false;
    bool ok = false;
    try {
        AacFileWriter writer(temp);
        for (;;) {
            if (cancel.isCancelled()) {
                cancelled = true;
                break;
            }
            std::vector<float> buf;
            {
                std::unique_lock lock(pipe.m);
                pipe.cv.wait(lock, [&] { return !pipe.full.empty() || pipe.done; });
                if (pipe.full.empty()) break;
                buf = std::move(pipe.full.front());
                pipe.full.pop_front();
            }
            pipe.cv.notify_all();
            writer.write(buf.data(), qint64(buf.size()));
            if (progress) progress->add(qint64(buf.size()));
        }
        if (!cancelled) {
            writer.finish();
            ok = true;
        }
    } catch (const Error&) {
        ok = false;
    }
    finishReader();
    if (cancelled) throw CancelledError();
    return ok;
}

} // namespace vt
