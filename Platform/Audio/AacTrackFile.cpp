#include "Platform/Audio/AacTrackFile.h"

#include "Platform/Audio/AacEncoder.h"
#include "Platform/Audio/FfmpegLogging.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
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
    Written written;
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
            s_->written.firstTime = -*s_->shift;
        }
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += *s_->shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += *s_->shift;
        const qint64 samples = packet->duration;
        const uint32_t checksum = av_adler32_update(s_->written.checksum, packet->data, size_t(std::max(0, packet->size)));
        const Written::Packet written{uint32_t(std::max(0, packet->size)), uint32_t(std::clamp<int64_t>(samples, 0, INT32_MAX))};
        const int rc = av_write_frame(s_->format, packet);
        if (rc < 0) throwAudioFileError(AudioFileError::writing, path_, rc);
        s_->written.packets.push_back(written);
        s_->written.checksum = checksum;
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

AacTrackFile::Layout AacTrackFile::layout() const { return s_->layout; }

bool AacTrackFile::isFinished() const { return s_->finished; }

const AacTrackFile::Written& AacTrackFile::written() const { return s_->written; }

const AVCodecParameters* AacTrackFile::codecParameters() const { return s_->stream->codecpar; }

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

} // namespace vt
