#include "Platform/Audio/FragmentedChunkFinisher.h"

#include "Platform/Audio/AacEncoder.h"
#include "Platform/Audio/AacTrackFile.h"
#include "Platform/Audio/FfmpegLogging.h"
#include "Platform/Audio/FragmentedChunkReader.h"
#include "VellumtapeCore/Audio/LevelAccumulator.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Support/DiskSpace.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/adler32.h>
}

namespace vt {

namespace {

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

struct DecoderFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// A decoder set up as our encoder's files are, whatever a damaged header says.
std::unique_ptr<AVCodecContext, DecoderFree> openDecoder(const AVCodecContext* encoder) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    std::unique_ptr<AVCodecContext, DecoderFree> dec(avcodec_alloc_context3(codec));
    std::unique_ptr<AVCodecParameters, ParametersFree> par(avcodec_parameters_alloc());
    if (!dec || !par || avcodec_parameters_from_context(par.get(), encoder) < 0 ||
        avcodec_parameters_to_context(dec.get(), par.get()) < 0)
        return nullptr;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return nullptr;
    return dec;
}

// How many whole frames (1024 samples at 48 kHz) a packet decodes to; 0 when none, or when
// anything else comes out of it. A damaged packet may hold several frames (its size
// claimed what follows it) or end in an error after some: each frame that comes out
// counts, as for any decoder reading it. The first channel's samples go to `samples`.
// `clean` tells whether the decoder took all of the packet without an error: one with
// bytes after its frames that do not decode is not.
qint64 wholeFrames(AVCodecContext* dec, AVFrame* frame, const AVPacket* packet, std::vector<float>& samples,
                   bool* clean = nullptr) {
    const size_t before = samples.size();
    qint64 frames = 0;
    bool whole = avcodec_send_packet(dec, packet) >= 0;
    int rc = 0;
    if (clean) *clean = whole;
    while ((rc = avcodec_receive_frame(dec, frame)) == 0) {
        whole = whole && frame->nb_samples == AacEncoder::frameSize && frame->ch_layout.nb_channels >= 1 &&
                frame->sample_rate == AacEncoder::sampleRate && frame->format == AV_SAMPLE_FMT_FLTP;
        if (whole) {
            const auto* first = reinterpret_cast<const float*>(frame->extended_data[0]);
            samples.insert(samples.end(), first, first + AacEncoder::frameSize);
            ++frames;
        }
        av_frame_unref(frame);
    }
    if (clean) *clean = *clean && rc == AVERROR(EAGAIN);
    if (whole) return frames;
    samples.resize(before);
    return 0;
}

// What a decoder reading the file at `path` gets of each of its packets, in whole frames,
// the way FFmpeg's own tools read it (its own header, the decoder set up from it); the
// first channel's samples, the priming among them, go to `samples`. Nothing when the
// file does not open.
std::optional<std::vector<qint64>> framesAsRead(const QString& path, std::vector<float>& samples) {
    AVFormatContext* fmt = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    if (avformat_open_input(&fmt, url.constData(), nullptr, nullptr) < 0) return std::nullopt;
    struct CloseInput {
        AVFormatContext** in;
        ~CloseInput() { avformat_close_input(in); }
    } closeInput{&fmt};
    if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams != 1) return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
    if (!codec) return std::nullopt;
    std::unique_ptr<AVCodecContext, DecoderFree> dec(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    AVPacket* pkt = av_packet_alloc();
    struct FreePacket {
        AVPacket** p;
        ~FreePacket() { av_packet_free(p); }
    } freePacket{&pkt};
    if (!dec || !frame || !pkt || avcodec_parameters_to_context(dec.get(), fmt->streams[0]->codecpar) < 0)
        return std::nullopt;
    dec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL; // the priming is counted here, hidden by its reader
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return std::nullopt;
    std::vector<qint64> frames;
    while (av_read_frame(fmt, pkt) >= 0) {
        frames.push_back(wholeFrames(dec.get(), frame.get(), pkt, samples));
        av_packet_unref(pkt);
    }
    return frames;
}

bool lacksRoom(const QString& folder, qint64 needed) {
    const auto free = freeDiskSpace(folder);
    return free && *free < needed;
}

// Where the finished copy of an open file is written before it replaces it: beside it,
// under a name no listing takes for a chunk; a leftover of an earlier try is simply replaced.
QString finishingPath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral(".finishing.m4a");
}

// Why the finished copy of `path` could not be written: no room for it on the disk, or
// another reason. The copy goes.
FragmentedChunkFinisher::Finished copyFailed(const QString& temp, const QString& path, qint64 originalSize) {
    QFile::remove(temp);
    return lacksRoom(QFileInfo(path).absolutePath(), originalSize) ? FragmentedChunkFinisher::Finished::noRoom
                                                                  : FragmentedChunkFinisher::Finished::failed;
}

// Puts the finished copy in place of the open file; why not when it cannot (the copy goes).
std::optional<QString> replaceWithCopy(const QString& temp, const QString& path) {
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        QFile::remove(temp);
        return QStringLiteral("rename: ") + QString::fromLocal8Bit(std::strerror(err));
    }
    syncFolder(QFileInfo(path).absolutePath());
    return std::nullopt;
}

// One AAC frame of silence as our encoder makes it: what stands in the place of a frame that
// is damaged or missing, so that the audio after it stays at the time it was heard.
const QByteArray& silentFrame() {
    static const QByteArray frame = [] {
        std::vector<QByteArray> packets;
        try {
            AacEncoder encoder([&](AVPacket* p) { packets.emplace_back(reinterpret_cast<const char*>(p->data), p->size); });
            const std::vector<float> zeros(4 * AacEncoder::frameSize, 0.0f);
            encoder.write(zeros.data(), qint64(zeros.size()));
            encoder.flush();
        } catch (const AudioFileError&) {
            return QByteArray();
        }
        // Not the priming, and with silence on both sides of it.
        return packets.size() > 2 ? packets[2] : QByteArray();
    }();
    return frame;
}

AVPacket* packetOf(const char* data, int size) {
    AVPacket* p = av_packet_alloc();
    if (!p) return nullptr;
    if (av_new_packet(p, size) < 0) {
        av_packet_free(&p);
        return nullptr;
    }
    std::memcpy(p->data, data, size_t(size));
    p->flags = AV_PKT_FLAG_KEY; // every AAC frame stands on its own, as the encoder marks it
    return p;
}

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPointer = std::unique_ptr<AVPacket, PacketFree>;

} // namespace

FragmentedChunkFinisher::Finished FragmentedChunkFinisher::finishFragments(const QString& path, FinishReport* report) {
    quietFfmpegLogging();
    FinishReport ignored;
    FinishReport& out = report ? *report : ignored;
    out = FinishReport();
    if (MP4Integrity::verdict(path) == MP4Integrity::Verdict::finalized) return Finished::done;
    auto give = [&](Finished f, const QString& reason) {
        out.reason = reason;
        return f;
    };

    // Read by our own writer's layout: a damaged box is never followed past what it proves.
    QByteArray bytes;
    const std::optional<FragmentedChunkReader::Layout> layout = FragmentedChunkReader::read(path, &bytes);
    if (!layout) return give(Finished::failed, QStringLiteral("열 수 없음"));
    const FragmentedChunkReader::Timeline timeline = FragmentedChunkReader::place(*layout);
    if (timeline.placed.empty()) return give(Finished::unreadable, QStringLiteral("디코딩되는 오디오 없음"));

    // The encoder's own settings describe what was written.
    std::optional<AacEncoder> settings;
    try {
        settings.emplace([](AVPacket*) {});
    } catch (const AudioFileError& e) {
        return give(Finished::failed, e.message());
    }
    const AVCodecContext* codec = settings->context();
    const QByteArray& silence = silentFrame();
    if (silence.isEmpty()) return give(Finished::failed, QStringLiteral("무음 프레임을 만들 수 없음"));

    // The packets found, each where its first frame belongs on the timeline, and the frames
    // it holds (one, or for a fragment's media read as one piece, what its decoding gives,
    // up to what the fragment claimed). A packet that does not decode is dropped; the
    // frames around the packets are silence.
    struct Piece {
        qint64 frame = 0;
        qint64 frames = 1;
        qint64 most = 1;
        const FragmentedChunkReader::Packet* packet = nullptr;
        bool kept = true;
    };
    std::vector<Piece> pieces;
    for (const FragmentedChunkReader::Slot& s : timeline.placed) {
        const FragmentedChunkReader::Packet& p = layout->fragments[size_t(s.fragment)].packets[size_t(s.packet)];
        pieces.push_back({s.frame, p.frames, p.frames, &p, true});
    }
    // The finished file's packets in order: a piece (its index) or a frame of silence (-1).
    struct Item {
        qint64 piece = -1;
        qint64 frames = 1;
    };
    const auto sequence = [&] {
        std::vector<Item> items;
        qint64 next = 0;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const Piece& c = pieces[k];
            if (!c.kept) continue;
            for (; next < c.frame; ++next) items.push_back({});
            items.push_back({qint64(k), c.frames});
            next = c.frame + c.frames;
        }
        return items; // ends with the last piece kept: nothing is added after what was heard
    };
    const auto packetFor = [&](const Item& item) -> PacketPointer {
        if (item.piece < 0) return PacketPointer(packetOf(silence.constData(), int(silence.size())));
        const FragmentedChunkReader::Packet* p = pieces[size_t(item.piece)].packet;
        return PacketPointer(packetOf(bytes.constData() + p->offset, int(p->size)));
    };
    const auto keptCount = [&] { return std::count_if(pieces.begin(), pieces.end(), [](const Piece& c) { return c.kept; }); };

    // Which packets decode, and to how many whole frames, in the sequence the finished file
    // will hold. One that does not gives way to silence, which may change how the next
    // decodes: decoded again until a pass changes nothing.
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) return give(Finished::failed, QStringLiteral("메모리 부족"));
    std::vector<float> scratch;
    for (int pass = 1; pass <= 4; ++pass) {
        auto dec = openDecoder(codec);
        if (!dec) return give(Finished::failed, QStringLiteral("디코더를 열 수 없음"));
        bool changed = false;
        const std::vector<Item> items = sequence();
        for (size_t i = 0; i < items.size(); ++i) {
            const PacketPointer p = packetFor(items[i]);
            if (!p) return give(Finished::failed, QStringLiteral("메모리 부족"));
            scratch.clear();
            bool clean = true;
            const qint64 got = wholeFrames(dec.get(), frame.get(), p.get(), scratch, &clean);
            if (items[i].piece < 0) continue;
            Piece& c = pieces[size_t(items[i].piece)];
            // A frame with bytes after it that do not decode counts, but not as the
            // priming: a decoder reads those bytes as a packet of their own and applies the
            // priming's skip again, to the frame after it. (A piece of several frames is
            // never hidden as the priming; one cut off by the end of the file ends inside
            // a frame.)
            const bool good = got >= 1 && got <= c.most && (c.most > 1 || got == 1) && (clean || i > 0 || c.most > 1);
            if (good && got == c.frames) continue;
            changed = true;
            if (good) c.frames = got;
            else c.kept = false;
        }
        if (!changed) break;
    }
    if (keptCount() == 0) return give(Finished::unreadable, QStringLiteral("디코딩되는 오디오 없음"));

    const QString temp = finishingPath(path);
    const qint64 originalSize = QFileInfo(path).size();
    // The first frame of the timeline (time 0) is the encoder's priming, hidden by the edit
    // list; a lone frame is kept whole rather than hidden.
    qint64 priming = 0, frames = 0;
    std::vector<Item> items;
    auto write = [&] {
        items = sequence();
        frames = 0;
        for (const Item& item : items) frames += item.frames;
        // Only silence or a single frame that decoded whole is hidden: a piece read from a
        // damaged index may hold bytes after its frames that a decoder reads as a packet of
        // their own, applying the priming's skip again to the frame after it.
        const bool single = items.front().piece < 0 || pieces[size_t(items.front().piece)].most == 1;
        priming = frames > 1 && items.front().frames == 1 && single ? AacEncoder::frameSize : 0;
        std::optional<AacTrackFile> file;
        file.emplace(temp, codec, AacTrackFile::Layout::plain);
        qint64 at = -priming;
        for (const Item& item : items) {
            PacketPointer p = packetFor(item);
            if (!p) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), AVERROR(ENOMEM));
            p->pts = p->dts = at;
            p->duration = item.frames * AacEncoder::frameSize;
            p->stream_index = 0;
            at += p->duration;
            file->write(p.get()); // takes the packet's data
        }
        file->finish();
    };
    // The written file is read back as any reader reads it: each of its packets must give
    // the frames it was written with. Where one does not, it gives way to silence and the
    // file is written again; after a few rounds it ends where the reading first differed,
    // a prefix that reads back the same.
    std::vector<float> asRead;
    constexpr int rounds = 6;
    for (int round = 1;; ++round) {
        try {
            write();
        } catch (const AudioFileError& e) {
            return give(copyFailed(temp, path, originalSize), e.message());
        }
        asRead.clear();
        const auto measured = framesAsRead(temp, asRead);
        if (!measured) {
            QFile::remove(temp);
            return give(Finished::failed, QStringLiteral("끝낸 파일을 다시 읽을 수 없음"));
        }
        qint64 first = -1;
        bool replaced = false;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i < measured->size() && (*measured)[i] == items[i].frames) continue;
            if (first < 0) first = qint64(i);
            if (round < rounds - 1 && items[i].piece >= 0) {
                pieces[size_t(items[i].piece)].kept = false;
                replaced = true;
            }
        }
        if (first < 0 && measured->size() == items.size()) break;
        if (round == rounds) {
            QFile::remove(temp);
            return give(Finished::failed, QStringLiteral("다시 읽은 오디오가 쓴 것과 다름"));
        }
        if (!replaced && first >= 0) {
            // Cut where the reading first differed.
            for (size_t i = size_t(first); i < items.size(); ++i)
                if (items[i].piece >= 0) pieces[size_t(items[i].piece)].kept = false;
        }
        if (keptCount() == 0) {
            QFile::remove(temp);
            return give(Finished::unreadable, QStringLiteral("디코딩되는 오디오 없음"));
        }
    }
    qint64 heard = 0;
    for (const Item& item : items)
        if (item.piece >= 0) heard += item.frames;
    out.skipped = frames - heard;

    if (const auto why = replaceWithCopy(temp, path)) return give(Finished::failed, *why);

    out.frames = frames * AacEncoder::frameSize - priming;
    LevelAccumulator levels(AacEncoder::sampleRate);
    levels.add(asRead.data() + priming, qint64(asRead.size()) - priming);
    out.levels = levels.finish();
    return Finished::done;
}

FragmentedChunkFinisher::Finished FragmentedChunkFinisher::finishWritten(const AacTrackFile& file, FinishReport* report) {
    FinishReport ignored;
    FinishReport& out = report ? *report : ignored;
    out = FinishReport();
    if (file.layout() != AacTrackFile::Layout::fragmented) return Finished::done;
    if (!file.isFinished()) {
        out.reason = QStringLiteral("아직 기록 중");
        return Finished::failed;
    }
    const AacTrackFile::Written& written = file.written();
    if (written.packets.empty()) {
        out.reason = QStringLiteral("오디오 없음");
        return Finished::unreadable;
    }
    const QString& path = file.path();
    // What the file holds does not match what went into it: the disk or someone else
    // changed it. Then only what decodes is kept, as for a file left open.
    auto damaged = [&] { return finishFragments(path, report); };

    // Read by the layout it was written in: every fragment whole, one after another, holding
    // exactly the packets given, byte for byte.
    QByteArray bytes;
    const std::optional<FragmentedChunkReader::Layout> layout = FragmentedChunkReader::read(path, &bytes);
    if (!layout) return damaged();
    std::vector<FragmentedChunkReader::Packet> packets;
    qint64 next = layout->headerEnd;
    for (const FragmentedChunkReader::Fragment& f : layout->fragments) {
        if (!f.sound || f.offset != next || qint64(f.packets.size()) != f.frames) return damaged();
        packets.insert(packets.end(), f.packets.begin(), f.packets.end());
        next = f.end;
    }
    if (next != layout->fileSize || packets.size() != written.packets.size()) return damaged();
    uint32_t checksum = 1;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].size != written.packets[i].size) return damaged();
        checksum = av_adler32_update(checksum, reinterpret_cast<const uint8_t*>(bytes.constData() + packets[i].offset), packets[i].size);
    }
    if (checksum != written.checksum) return damaged();

    const QString temp = finishingPath(path);
    const qint64 originalSize = QFileInfo(path).size();
    try {
        AacTrackFile copy(temp, file.codecParameters(), AacTrackFile::Layout::plain);
        int64_t at = written.firstTime;
        for (size_t i = 0; i < packets.size(); ++i) {
            PacketPointer p(packetOf(bytes.constData() + packets[i].offset, int(packets[i].size)));
            if (!p) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), AVERROR(ENOMEM));
            p->pts = p->dts = at;
            p->duration = written.packets[i].duration;
            p->stream_index = 0;
            at += p->duration;
            copy.write(p.get()); // takes the packet's data
        }
        copy.finish();
    } catch (const AudioFileError& e) {
        out.reason = e.message();
        return copyFailed(temp, path, originalSize);
    }
    if (const auto why = replaceWithCopy(temp, path)) {
        out.reason = *why;
        return Finished::failed;
    }
    int64_t total = 0;
    for (const AacTrackFile::Written::Packet& w : written.packets) total += w.duration;
    out.frames = total + std::min<int64_t>(written.firstTime, 0); // the priming is hidden
    return Finished::done;
}

} // namespace vt
