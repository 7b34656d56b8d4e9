#include "Audio/AacTrackFile.h"

#include "Audio/AacEncoder.h"
#include "Audio/FfmpegLogging.h"
#include "Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // best effort: the entry already exists since the file was opened
        ::close(dir);
    }
}

} // namespace

struct AacTrackFile::State {
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVRational packetTimeBase{1, AacEncoder::sampleRate};
    bool finished = false;

    ~State() {
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

AacTrackFile::AacTrackFile(const QString& path, const AVCodecContext* encoder)
    : path_(path), s_(std::make_unique<State>()) {
    quietFfmpegLogging();
    bool created = false;
    try {
        // The "file:" prefix keeps a colon in a folder name from reading as a protocol.
        const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&s_->format, nullptr, "ipod", url.constData());
        if (rc < 0 || !s_->format) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("muxer"), rc);
        s_->stream = avformat_new_stream(s_->format, nullptr);
        if (!s_->stream) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
        rc = avcodec_parameters_from_context(s_->stream->codecpar, encoder);
        if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("parameters"), rc);
        s_->stream->time_base = AVRational{1, AacEncoder::sampleRate};
        s_->packetTimeBase = encoder->time_base;
        rc = avio_open(&s_->format->pb, url.constData(), AVIO_FLAG_WRITE);
        if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, path, rc);
        created = true;
        makePrivateFile(path); // a recorded meeting: the owner's alone (0600)
        // Durations in the header (the edit list among them) counted in samples, not in the
        // muxer's default milliseconds: the file then declares its exact length.
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "movie_timescale", AacEncoder::sampleRate, 0);
        rc = avformat_write_header(s_->format, &options);
        av_dict_free(&options);
        if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("header"), rc);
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
    const int rc = av_interleaved_write_frame(s_->format, packet);
    if (rc < 0) throwAudioFileError(AudioFileError::writing, path_, rc);
    if (s_->format->pb->error < 0) throwAudioFileError(AudioFileError::writing, path_, s_->format->pb->error);
}

void AacTrackFile::finish() {
    if (!s_ || s_->finished) return;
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
