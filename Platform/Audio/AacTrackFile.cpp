#include "Audio/AacTrackFile.h"

#include "Audio/AacEncoder.h"
#include "Audio/FfmpegLogging.h"
#include "Audio/LevelAccumulator.h"
#include "Stores/FragmentRunBounds.h"
#include "Stores/MP4Integrity.h"
#include "Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/adler32.h>
}

namespace vt {

namespace {

// fsync of the file and of its folder, so that a finished file and its directory entry
// survive a power loss. Linux flushes a file's pages through any descriptor of it.
void syncToDisk(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwAudioFileError(AudioFileError::finishing, QStringLiteral("open: ") + QString::fromLocal8Bit(std::strerror(errno)));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throwAudioFileError(AudioFileError::finishing, QStringLiteral("fsync: ") + QString::fromLocal8Bit(std::strerror(err)));
    syncFolder(QFileInfo(path).absolutePath()); // best effort: the entry already exists since the file was opened
}

} // namespace

struct AacTrackFile::State {
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVRational packetTimeBase{1, AacEncoder::sampleRate};
    Layout layout = Layout::plain;
    bool finished = false;
    // Fragmented layout: the muxer writes into `pending` (memory); whole fragments go to
    // the file through `fd` and are fsynced. A fragment the disk refused stays in memory
    // (the file cut back to its last whole fragment) and is written again by the next try.
    int fd = -1;
    QByteArray pending;
    qint64 durableBytes = 0;
    std::optional<int64_t> shift; // added to packet times, so the priming starts at 0
    qint64 bufferedSamples = 0;   // in packets not yet on disk
    qint64 muxedSamples = 0;      // in packets the muxer has not yet put in a fragment
    qint64 durableSamples = 0;
    bool muxed = false;           // the last fragment is with the muxer's output
    std::optional<QString> failure; // a fragment the disk refused, not yet reported
    // Every packet given to the file, in order, and an Adler-32 of their bytes: what
    // finishWritten copies and checks the file against.
    struct Written {
        uint32_t size;
        uint32_t duration; // in samples
    };
    std::vector<Written> written;
    int64_t firstTime = 0; // the first packet's time before the shift
    uint32_t checksum = 1;
    bool copied = false; // finishWritten made it a plain file
    bool unlinked = false; // the file was deleted (or its folder) while it was written

    ~State() {
        if (format) {
            if (layout == Layout::fragmented && format->pb) {
                av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
            } else if (format->pb) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
        if (fd >= 0) ::close(fd);
    }

#if LIBAVFORMAT_VERSION_MAJOR >= 61 // FFmpeg 7 hands the muxer's bytes over as const
    static int collect(void* opaque, const uint8_t* data, int size) {
#else
    static int collect(void* opaque, uint8_t* data, int size) {
#endif
        static_cast<State*>(opaque)->pending.append(reinterpret_cast<const char*>(data), size);
        return size;
    }

    // Writes what the muxer gave since the last fragment on disk and fsyncs it; throws
    // AudioFileError (`code`), leaving the file at its last whole fragment.
    void writePending(const QString& path, AudioFileError::Code code) {
        qint64 done = 0;
        int err = 0;
        while (done < pending.size()) {
            const ssize_t n = ::pwrite(fd, pending.constData() + done, size_t(pending.size() - done), off_t(durableBytes + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? errno : ENOSPC;
                break;
            }
            done += n;
        }
        if (err == 0 && ::fdatasync(fd) != 0) err = errno;
        if (err == 0) {
            // A file deleted while open takes writes that go nowhere: its writer is told.
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_nlink == 0) unlinked = true;
        }
        if (err != 0) {
            if (::ftruncate(fd, off_t(durableBytes)) != 0) {
                // The next try writes over the cut-off fragment from the same offset anyway.
            }
            throwAudioFileError(code, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
        }
        durableBytes += pending.size();
        pending.clear();
        durableSamples += bufferedSamples;
        bufferedSamples = 0;
    }
};

namespace {

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

} // namespace

AacTrackFile::AacTrackFile(const QString& path, const AVCodecContext* encoder, Layout layout)
    : path_(path), s_(std::make_unique<State>()) {
    std::unique_ptr<AVCodecParameters, ParametersFree> par(avcodec_parameters_alloc());
    if (!par) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
    const int rc = avcodec_parameters_from_context(par.get(), encoder);
    if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("parameters"), rc);
    s_->packetTimeBase = encoder->time_base;
    open(par.get(), layout);
}

AacTrackFile::AacTrackFile(const QString& path, const AVCodecParameters* codec, Layout layout)
    : path_(path), s_(std::make_unique<State>()) {
    open(codec, layout);
}

void AacTrackFile::open(const AVCodecParameters* codec, Layout layout) {
    quietFfmpegLogging();
    s_->layout = layout;
    const QString& path = path_;
    bool created = false;
    try {
        // The "file:" prefix keeps a colon in a folder name from reading as a protocol.
        const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&s_->format, nullptr, "ipod", url.constData());
        if (rc < 0 || !s_->format) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("muxer"), rc);
        s_->stream = avformat_new_stream(s_->format, nullptr);
        if (!s_->stream) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
        rc = avcodec_parameters_copy(s_->stream->codecpar, codec);
        if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("parameters"), rc);
        s_->stream->codecpar->codec_tag = 0;
        if (s_->stream->codecpar->frame_size <= 0) s_->stream->codecpar->frame_size = AacEncoder::frameSize;
        s_->stream->time_base = AVRational{1, AacEncoder::sampleRate};
        if (layout == Layout::fragmented) {
            // Never over another file: a chunk that is there keeps what it holds.
            s_->fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (s_->fd < 0)
                throwAudioFileError(AudioFileError::fileCreation, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            created = true;
            constexpr int ioSize = 32 * 1024;
            auto* buffer = static_cast<unsigned char*>(av_malloc(ioSize));
            s_->format->pb = buffer ? avio_alloc_context(buffer, ioSize, 1, s_.get(), nullptr, &State::collect, nullptr) : nullptr;
            if (!s_->format->pb) {
                av_free(buffer);
                throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
            }
        } else {
            rc = avio_open(&s_->format->pb, url.constData(), AVIO_FLAG_WRITE);
            if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, path, rc);
            created = true;
        }
        makePrivateFile(path); // a recorded meeting: the owner's alone (0600)
        // Durations in the header (the edit list among them) counted in samples, not in the
        // muxer's default milliseconds: the file then declares its exact length.
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "movie_timescale", AacEncoder::sampleRate, 0);
        if (layout == Layout::fragmented) {
            // Fragments only when asked for (flushFragment), the header written whole at once.
            av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof+skip_trailer", 0);
        }
        rc = avformat_write_header(s_->format, &options);
        av_dict_free(&options);
        if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("header"), rc);
        if (layout == Layout::fragmented) {
            avio_flush(s_->format->pb);
            s_->writePending(path, AudioFileError::fileCreation); // the header is on disk
        }
    } catch (...) {
        s_.reset();
        if (created) QFile::remove(path); // our own half-made file
        throw;
    }
}

AacTrackFile::~AacTrackFile() = default;

void AacTrackFile::write(AVPacket* packet) {
    if (!s_ || s_->finished) throwAudioFileError(AudioFileError::writing, QStringLiteral("file already finished"));
    av_packet_rescale_ts(packet, s_->packetTimeBase, s_->stream->time_base);
    packet->stream_index = s_->stream->index;
    if (s_->layout == Layout::fragmented) {
        if (!s_->shift) {
            s_->shift = packet->pts == AV_NOPTS_VALUE ? 0 : -packet->pts;
            s_->firstTime = -*s_->shift;
        }
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += *s_->shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += *s_->shift;
        const qint64 samples = packet->duration;
        const uint32_t checksum = av_adler32_update(s_->checksum, packet->data, size_t(std::max(0, packet->size)));
        const State::Written written{uint32_t(std::max(0, packet->size)), uint32_t(std::clamp<int64_t>(samples, 0, INT32_MAX))};
        const int rc = av_write_frame(s_->format, packet);
        if (rc < 0) throwAudioFileError(AudioFileError::writing, path_, rc);
        s_->written.push_back(written);
        s_->checksum = checksum;
        s_->muxedSamples += samples;
        if (s_->muxedSamples >= fragmentSamples) {
            // Kept for the caller (throwIfFailed): an encoder that is draining must not be cut off.
            try {
                flushFragment();
            } catch (const AudioFileError& e) {
                if (!s_->failure) s_->failure = e.message();
            }
        }
        return;
    }
    const int rc = av_interleaved_write_frame(s_->format, packet);
    if (rc < 0) throwAudioFileError(AudioFileError::writing, path_, rc);
    if (s_->format->pb->error < 0) throwAudioFileError(AudioFileError::writing, path_, s_->format->pb->error);
}

void AacTrackFile::flushFragment() {
    if (!s_ || s_->layout != Layout::fragmented || s_->finished) return;
    if (s_->muxedSamples > 0 && !s_->muxed) {
        const int rc = av_write_frame(s_->format, nullptr); // the fragment, into memory
        if (rc < 0) throwAudioFileError(AudioFileError::writing, path_, rc);
        avio_flush(s_->format->pb);
        s_->bufferedSamples += s_->muxedSamples;
        s_->muxedSamples = 0;
    }
    if (!s_->pending.isEmpty()) s_->writePending(path_, AudioFileError::writing);
}

qint64 AacTrackFile::durableSamples() const { return s_ ? s_->durableSamples : 0; }

bool AacTrackFile::isUnlinked() const { return s_ && s_->unlinked; }

void AacTrackFile::throwIfFailed() {
    if (!s_ || !s_->failure) return;
    const QString message = *s_->failure;
    s_->failure.reset();
    throw AudioFileError(AudioFileError::writing, message);
}

void AacTrackFile::finish() {
    if (!s_ || s_->finished) return;
    if (s_->layout == Layout::fragmented) {
        // Retried after a failure: the fragments the disk refused are still in memory.
        if (!s_->muxed) {
            if (s_->muxedSamples > 0 && av_write_frame(s_->format, nullptr) < 0)
                throwAudioFileError(AudioFileError::finishing, path_);
            av_write_trailer(s_->format);
            avio_flush(s_->format->pb);
            s_->bufferedSamples += s_->muxedSamples;
            s_->muxedSamples = 0;
            s_->muxed = true;
        }
        s_->writePending(path_, AudioFileError::finishing);
        s_->finished = true;
        ::close(s_->fd);
        s_->fd = -1;
        syncFolder(QFileInfo(path_).absolutePath());
        return;
    }
    s_->finished = true;
    int rc = av_write_trailer(s_->format);
    if (rc < 0) throwAudioFileError(AudioFileError::finishing, path_, rc);
    avio_flush(s_->format->pb);
    const int ioError = s_->format->pb->error;
    rc = avio_closep(&s_->format->pb);
    if (ioError < 0) throwAudioFileError(AudioFileError::finishing, path_, ioError);
    if (rc < 0) throwAudioFileError(AudioFileError::finishing, path_, rc);
    syncToDisk(path_);
}

namespace {

// More packets than any chunk holds (an hour is 168,750): a damaged index that claims
// more is not followed further.
constexpr qint64 packetLimit = 200'000;

struct PacketList {
    std::vector<AVPacket*> packets;
    ~PacketList() {
        for (AVPacket*& p : packets) av_packet_free(&p);
    }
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

// A damaged open file as the demuxer reads it: the sample counts its runs claim, bounded
// by what the file can hold (FragmentRunBounds), in place of those on disk.
class BoundedInput {
public:
    static std::unique_ptr<BoundedInput> open(const QString& path, std::vector<FragmentRunBounds::Correction> corrections) {
        std::unique_ptr<BoundedInput> in(new BoundedInput(std::move(corrections)));
        in->fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (in->fd_ < 0 || ::fstat(in->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        in->size_ = st.st_size;
        constexpr int bufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (!buffer) return nullptr;
        in->io_ = avio_alloc_context(buffer, bufferSize, 0, in.get(), &BoundedInput::read, nullptr, &BoundedInput::seek);
        if (!in->io_) {
            av_free(buffer);
            return nullptr;
        }
        return in;
    }
    ~BoundedInput() {
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    BoundedInput(const BoundedInput&) = delete;
    BoundedInput& operator=(const BoundedInput&) = delete;

    AVIOContext* io() const { return io_; }

private:
    explicit BoundedInput(std::vector<FragmentRunBounds::Correction> corrections) : corrections_(std::move(corrections)) {}

    static int read(void* opaque, uint8_t* into, int size) {
        auto* self = static_cast<BoundedInput*>(opaque);
        ssize_t n = 0;
        do n = ::pread(self->fd_, into, size_t(size), off_t(self->at_));
        while (n < 0 && errno == EINTR);
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        for (const auto& c : self->corrections_)
            for (qint64 k = 0; k < 4; ++k) {
                const qint64 at = c.offset + k - self->at_;
                if (at >= 0 && at < n) into[at] = uint8_t(c.count >> (8 * (3 - k)));
            }
        self->at_ += n;
        return int(n);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<BoundedInput*>(opaque);
        if (whence & AVSEEK_SIZE) return self->size_;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: offset += self->at_; break;
        case SEEK_END: offset += self->size_; break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        self->at_ = offset;
        return offset;
    }

    std::vector<FragmentRunBounds::Correction> corrections_;
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 at_ = 0;
    AVIOContext* io_ = nullptr;
};

QString ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

bool lacksRoom(const QString& folder, qint64 needed) {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0) return false;
    return qint64(s.f_bavail) * qint64(s.f_frsize) < needed;
}

// Where the finished copy of an open file is written before it replaces it: beside it,
// under a name no listing takes for a chunk; a leftover of an earlier try is simply replaced.
QString finishingPath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral(".finishing.m4a");
}

// Why the finished copy of `path` could not be written: no room for it on the disk, or
// another reason. The copy goes.
AacTrackFile::Finished copyFailed(const QString& temp, const QString& path, qint64 originalSize) {
    QFile::remove(temp);
    return lacksRoom(QFileInfo(path).absolutePath(), originalSize) ? AacTrackFile::Finished::noRoom
                                                                  : AacTrackFile::Finished::failed;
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

} // namespace

AacTrackFile::Finished AacTrackFile::finishFragments(const QString& path, FinishReport* report) {
    quietFfmpegLogging();
    FinishReport ignored;
    FinishReport& out = report ? *report : ignored;
    out = FinishReport();
    if (MP4Integrity::verdict(path) == MP4Integrity::Verdict::finalized) return Finished::done;
    auto give = [&](Finished f, const QString& reason) {
        out.reason = reason;
        return f;
    };

    // A damaged run that claims more samples than the file holds is read as claiming what
    // fits: the demuxer indexes every sample claimed before it gives a packet.
    AVFormatContext* in = nullptr;
    std::unique_ptr<BoundedInput> bounded;
    if (auto corrections = FragmentRunBounds::corrections(path); !corrections.empty()) {
        bounded = BoundedInput::open(path, std::move(corrections));
        if (!bounded) return give(Finished::failed, QStringLiteral("열 수 없음"));
        in = avformat_alloc_context();
        if (!in) return give(Finished::failed, QStringLiteral("메모리 부족"));
        in->pb = bounded->io();
    }
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    if (int rc = avformat_open_input(&in, url.constData(), nullptr, nullptr); rc < 0)
        return give(Finished::unreadable, QStringLiteral("열 수 없음: ") + ffmpegText(rc));
    struct CloseInput {
        AVFormatContext** in;
        ~CloseInput() { avformat_close_input(in); }
    } closeInput{&in};
    // Our chunks hold one AAC track; a header damaged so that it no longer says so still
    // leads to its packets.
    int stream = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0 && in->nb_streams == 1) stream = 0;
    if (stream < 0) return give(Finished::unreadable, QStringLiteral("오디오 트랙 없음"));

    // The encoder's own settings describe what was written, not the header as it now reads.
    std::optional<AacEncoder> settings;
    try {
        settings.emplace([](AVPacket*) {});
    } catch (const AudioFileError& e) {
        return give(Finished::failed, e.message());
    }
    const AVCodecContext* codec = settings->context();

    // Every packet the demuxer finds, whatever its times, flags or claimed duration: the
    // decoder decides which are audio. A packet the demuxer cannot read (its data is not
    // where the index says) is passed over, since the packets after it may be whole; a run
    // of failures is the end of the file.
    PacketList read;
    qint64 reads = 0;
    bool firstIsPriming = false;
    for (int failures = 0; failures < 512 && ++reads < 4 * packetLimit;) {
        AVPacket* p = av_packet_alloc();
        if (!p) return give(Finished::failed, QStringLiteral("메모리 부족"));
        if (av_read_frame(in, p) < 0) {
            av_packet_free(&p);
            ++failures;
            continue;
        }
        failures = 0;
        if (p->stream_index != stream || p->size <= 0 || qint64(read.packets.size()) >= packetLimit) {
            av_packet_free(&p);
            if (qint64(read.packets.size()) >= packetLimit) break;
            continue;
        }
        if (read.packets.empty()) firstIsPriming = p->dts == AV_NOPTS_VALUE || p->dts <= 0;
        av_packet_free_side_data(p);
        p->flags = AV_PKT_FLAG_KEY; // every AAC frame stands on its own, as the encoder marks it
        read.packets.push_back(p);
    }

    // Which packets decode, each to one whole frame, when the decoder meets them in the
    // order they keep. A skipped packet may leave the decoder in another state than it
    // would be in without it, so the kept sequence is decoded again from the start until
    // a pass keeps all it meets; after a few passes the copy ends at the first packet that
    // fails instead, which a fresh decoder reproduces exactly.
    const qint64 count = qint64(read.packets.size());
    std::vector<qint64> frames(size_t(count), 1); // whole frames of each packet, 0 for one left out
    std::vector<float> samples;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) return give(Finished::failed, QStringLiteral("메모리 부족"));
    constexpr int passes = 4;
    qint64 total = 0;
    bool firstIsClean = true;
    for (int pass = 1;; ++pass) {
        auto dec = openDecoder(codec);
        if (!dec) return give(Finished::failed, QStringLiteral("디코더를 열 수 없음"));
        samples.clear();
        total = 0;
        bool stable = true;
        for (qint64 i = 0; i < count; ++i) {
            qint64& n = frames[size_t(i)];
            if (n == 0) continue;
            bool clean = true;
            const qint64 got = wholeFrames(dec.get(), frame.get(), read.packets[size_t(i)], samples, &clean);
            if (i == 0) firstIsClean = clean;
            if (got == n || (pass == 1 && got > 0)) {
                n = got;
                total += got;
                continue;
            }
            stable = false;
            if (pass < passes) {
                n = got;
                total += got;
                continue;
            }
            // Cut where this pass differs: what comes before it decodes the same again.
            samples.resize(size_t(total * AacEncoder::frameSize));
            std::fill(frames.begin() + i, frames.end(), 0);
            stable = true;
            break;
        }
        if (stable) break;
    }
    qint64 kept = 0;
    for (const qint64 n : frames) kept += n > 0;
    out.skipped = count - kept;
    if (total == 0) return give(Finished::unreadable, QStringLiteral("디코딩되는 오디오 없음"));

    const QString temp = finishingPath(path);
    const qint64 originalSize = QFileInfo(path).size();
    // The file's first packet (time 0) is the encoder's priming; when it is lost, every
    // frame kept is audio. A lone frame is kept whole rather than hidden, and so is a first
    // packet that holds several frames: a decoder that drops the priming drops the whole
    // packet that holds it. So is a first packet with bytes after its frame that do not
    // decode: a decoder reads those bytes as a packet of their own, with the priming's
    // skip again, and drops the next frame too.
    qint64 priming = 0;
    auto write = [&] {
        priming = (frames[0] == 1 && firstIsPriming && firstIsClean && total > 1) ? AacEncoder::frameSize : 0;
        std::optional<AacTrackFile> file;
        file.emplace(temp, codec, Layout::plain);
        qint64 at = -priming;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 n = frames[size_t(i)];
            if (n == 0) continue;
            AVPacket* p = av_packet_clone(read.packets[size_t(i)]);
            if (!p) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), AVERROR(ENOMEM));
            p->pts = p->dts = at;
            p->duration = n * AacEncoder::frameSize;
            p->pos = -1;
            p->stream_index = 0;
            at += p->duration;
            try {
                file->write(p); // takes the packet's data
            } catch (...) {
                av_packet_free(&p);
                throw;
            }
            av_packet_free(&p);
        }
        file->finish();
    };
    // The written file is read back as any reader reads it: what its decoder gets of each
    // packet is what the file declares for it. Where that differs from what was decoded
    // here (a decoder set up from the written header may meet a damaged frame otherwise),
    // the file is written again with what was read; after a few rounds it ends where the
    // reading first differed, a prefix that reads back the same.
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
        std::vector<size_t> written;
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] > 0) written.push_back(i);
        size_t same = 0;
        while (measured && same < written.size() && same < measured->size() && (*measured)[same] == frames[written[same]]) ++same;
        if (measured && same == written.size() && measured->size() == written.size()) break;
        if (round == rounds) {
            QFile::remove(temp);
            return give(Finished::failed, QStringLiteral("다시 읽은 오디오가 쓴 것과 다름"));
        }
        for (size_t k = 0; k < written.size(); ++k) {
            if (round < rounds - 1) frames[written[k]] = measured && k < measured->size() ? (*measured)[k] : 0;
            else if (k >= same) frames[written[k]] = 0;
        }
        total = 0;
        for (const qint64 n : frames) total += n;
        if (total == 0) {
            QFile::remove(temp);
            return give(Finished::unreadable, QStringLiteral("디코딩되는 오디오 없음"));
        }
    }
    kept = 0;
    for (const qint64 n : frames) kept += n > 0;
    out.skipped = count - kept;

    if (const auto why = replaceWithCopy(temp, path)) return give(Finished::failed, *why);

    out.frames = total * AacEncoder::frameSize - priming;
    LevelAccumulator levels(AacEncoder::sampleRate);
    levels.add(asRead.data() + priming, qint64(asRead.size()) - priming);
    out.levels = levels.finish();
    return Finished::done;
}

AacTrackFile::Finished AacTrackFile::finishWritten(FinishReport* report) {
    FinishReport ignored;
    FinishReport& out = report ? *report : ignored;
    out = FinishReport();
    if (!s_ || s_->layout != Layout::fragmented || s_->copied) return Finished::done;
    if (!s_->finished) {
        out.reason = QStringLiteral("아직 기록 중");
        return Finished::failed;
    }
    if (s_->written.empty()) {
        out.reason = QStringLiteral("오디오 없음");
        return Finished::unreadable;
    }
    // What the file holds does not match what went into it: the disk or someone else
    // changed it. Then only what decodes is kept, as for a file left open.
    auto damaged = [&] {
        const Finished f = finishFragments(path_, report);
        s_->copied = f == Finished::done;
        return f;
    };

    // Read as the MP4 it was written as: no probing for what it might be.
    AVFormatContext* in = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path_);
    if (avformat_open_input(&in, url.constData(), av_find_input_format("mov"), nullptr) < 0) return damaged();
    struct CloseInput {
        AVFormatContext** in;
        ~CloseInput() { avformat_close_input(in); }
    } closeInput{&in};
    if (in->nb_streams != 1) return damaged();
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        out.reason = QStringLiteral("메모리 부족");
        return Finished::failed;
    }
    struct FreePacket {
        AVPacket** p;
        ~FreePacket() { av_packet_free(p); }
    } freePacket{&packet};

    const QString temp = finishingPath(path_);
    const qint64 originalSize = QFileInfo(path_).size();
    bool matches = true;
    try {
        AacTrackFile copy(temp, s_->stream->codecpar, Layout::plain);
        uint32_t checksum = 1;
        int64_t at = s_->firstTime;
        size_t index = 0;
        while (matches && av_read_frame(in, packet) >= 0) {
            if (index >= s_->written.size() || packet->stream_index != 0 || uint32_t(packet->size) != s_->written[index].size) {
                matches = false;
                break;
            }
            checksum = av_adler32_update(checksum, packet->data, size_t(packet->size));
            av_packet_free_side_data(packet);
            packet->pts = packet->dts = at;
            packet->duration = s_->written[index].duration;
            packet->pos = -1;
            packet->flags = AV_PKT_FLAG_KEY;
            at += packet->duration;
            copy.write(packet); // takes the packet's data
            av_packet_unref(packet);
            ++index;
        }
        matches = matches && index == s_->written.size() && checksum == s_->checksum;
        if (matches) copy.finish();
    } catch (const AudioFileError& e) {
        out.reason = e.message();
        return copyFailed(temp, path_, originalSize);
    }
    if (!matches) {
        QFile::remove(temp);
        return damaged();
    }
    if (const auto why = replaceWithCopy(temp, path_)) {
        out.reason = *why;
        return Finished::failed;
    }
    s_->copied = true;
    int64_t total = 0;
    for (const State::Written& w : s_->written) total += w.duration;
    out.frames = total + std::min<int64_t>(s_->firstTime, 0); // the priming is hidden
    return Finished::done;
}

} // namespace vt
