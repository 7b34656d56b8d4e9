#include "Audio/AacFileWriter.h"

#include "Audio/FfmpegLogging.h"
#include "Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace vt {

namespace {

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

[[noreturn]] void fail(AudioFileError::Code code, const QString& what, int av = 0) {
    QString text;
    switch (code) {
    case AudioFileError::folderCreation: text = QStringLiteral("청크 폴더를 만들 수 없습니다"); break;
    case AudioFileError::fileCreation: text = QStringLiteral("오디오 파일을 만들 수 없습니다"); break;
    case AudioFileError::writing: text = QStringLiteral("오디오를 기록할 수 없습니다"); break;
    case AudioFileError::finishing: text = QStringLiteral("오디오 파일을 마무리할 수 없습니다"); break;
    }
    text += QStringLiteral(" (") + what;
    if (av != 0) text += QStringLiteral(": ") + avError(av);
    text += QLatin1Char(')');
    throw AudioFileError(code, text);
}

// fsync of the file and of its folder, so that a finished chunk and its directory entry
// survive a power loss. Linux flushes a file's pages through any descriptor of it.
void syncToDisk(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(AudioFileError::finishing, QStringLiteral("open: ") + QString::fromLocal8Bit(std::strerror(errno)));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) fail(AudioFileError::finishing, QStringLiteral("fsync: ") + QString::fromLocal8Bit(std::strerror(err)));
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // best effort: the entry already exists since the chunk was opened
        ::close(dir);
    }
}

} // namespace

struct AacFileWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int frameSize = 1024;
    bool smallLastFrame = false;
    int64_t nextPts = 0;

    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        avcodec_free_context(&encoder);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

AacFileWriter::AacFileWriter(const QString& path) : path_(path), s_(std::make_unique<State>()) {
    quietFfmpegLogging();
    bool created = false;
    try {
        // The "file:" prefix keeps a colon in a folder name from reading as a protocol.
        const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
        int rc = avformat_alloc_output_context2(&s_->format, nullptr, "ipod", url.constData());
        if (rc < 0 || !s_->format) fail(AudioFileError::fileCreation, QStringLiteral("muxer"), rc);

        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) fail(AudioFileError::fileCreation, QStringLiteral("aac encoder missing"));
        s_->stream = avformat_new_stream(s_->format, nullptr);
        s_->encoder = avcodec_alloc_context3(codec);
        if (!s_->stream || !s_->encoder) fail(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
        AVCodecContext* enc = s_->encoder;
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc->sample_rate = sampleRate;
        av_channel_layout_default(&enc->ch_layout, 1);
        enc->bit_rate = bitRate;
        enc->time_base = AVRational{1, sampleRate};
        if (s_->format->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(enc, codec, nullptr);
        if (rc < 0) fail(AudioFileError::fileCreation, QStringLiteral("encoder"), rc);
        s_->frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
        s_->smallLastFrame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

        rc = avcodec_parameters_from_context(s_->stream->codecpar, enc);
        if (rc < 0) fail(AudioFileError::fileCreation, QStringLiteral("parameters"), rc);
        s_->stream->time_base = AVRational{1, sampleRate};

        rc = avio_open(&s_->format->pb, url.constData(), AVIO_FLAG_WRITE);
        if (rc < 0) fail(AudioFileError::fileCreation, path, rc);
        created = true;
        makePrivateFile(path); // a recorded meeting: the owner's alone (0600)
        rc = avformat_write_header(s_->format, nullptr);
        if (rc < 0) fail(AudioFileError::fileCreation, QStringLiteral("header"), rc);

        s_->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 8 * s_->frameSize);
        s_->frame = av_frame_alloc();
        s_->packet = av_packet_alloc();
        if (!s_->fifo || !s_->frame || !s_->packet) fail(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
    } catch (...) {
        finished_ = true;
        s_.reset();
        if (created) QFile::remove(path); // our own half-made file, never a finished chunk
        throw;
    }
}

AacFileWriter::~AacFileWriter() {
    if (finished_) return;
    try {
        finish();
    } catch (...) {
        // Released without finishing: completing the file is best effort and silent.
    }
}

void AacFileWriter::write(const float* samples, qint64 frames) {
    if (finished_) fail(AudioFileError::writing, QStringLiteral("file already finished"));
    if (!samples || frames <= 0) return;
    void* planes[1] = {const_cast<float*>(samples)};
    qint64 offset = 0;
    while (offset < frames) {
        const int n = static_cast<int>(std::min<qint64>(frames - offset, 1 << 20));
        planes[0] = const_cast<float*>(samples + offset);
        const int rc = av_audio_fifo_write(s_->fifo, planes, n);
        if (rc < n) fail(AudioFileError::writing, QStringLiteral("fifo"), rc < 0 ? rc : AVERROR(ENOMEM));
        offset += n;
        encodeFrames(false);
    }
    framesWritten_ += frames;
}

void AacFileWriter::encodeFrames(bool drainAll) {
    for (;;) {
        const int available = av_audio_fifo_size(s_->fifo);
        if (available <= 0 || (available < s_->frameSize && !drainAll)) return;
        int n = std::min(available, s_->frameSize);
        AVFrame* frame = s_->frame;
        av_frame_unref(frame);
        // The encoder takes a short last frame; an encoder that does not gets silence after it.
        frame->nb_samples = (n < s_->frameSize && !s_->smallLastFrame) ? s_->frameSize : n;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &s_->encoder->ch_layout);
        int rc = av_frame_get_buffer(frame, 0);
        if (rc < 0) fail(AudioFileError::writing, QStringLiteral("frame"), rc);
        if (frame->nb_samples > n)
            std::memset(frame->data[0], 0, sizeof(float) * static_cast<size_t>(frame->nb_samples));
        rc = av_audio_fifo_read(s_->fifo, reinterpret_cast<void**>(frame->data), n);
        if (rc < n) fail(AudioFileError::writing, QStringLiteral("fifo"), rc < 0 ? rc : AVERROR(EIO));
        frame->pts = s_->nextPts;
        s_->nextPts += frame->nb_samples;
        rc = avcodec_send_frame(s_->encoder, frame);
        if (rc < 0) fail(AudioFileError::writing, QStringLiteral("encode"), rc);
        receivePackets();
    }
}

void AacFileWriter::receivePackets() {
    for (;;) {
        int rc = avcodec_receive_packet(s_->encoder, s_->packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) fail(AudioFileError::writing, QStringLiteral("encode"), rc);
        av_packet_rescale_ts(s_->packet, s_->encoder->time_base, s_->stream->time_base);
        s_->packet->stream_index = s_->stream->index;
        rc = av_interleaved_write_frame(s_->format, s_->packet);
        if (rc < 0) fail(AudioFileError::writing, path_, rc);
        if (s_->format->pb->error < 0) fail(AudioFileError::writing, path_, s_->format->pb->error);
    }
}

void AacFileWriter::finish() {
    if (finished_) return;
    finished_ = true; // one attempt only: a failed trailer is not written twice
    encodeFrames(true);
    int rc = avcodec_send_frame(s_->encoder, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) fail(AudioFileError::finishing, QStringLiteral("flush"), rc);
    receivePackets();
    rc = av_write_trailer(s_->format);
    if (rc < 0) fail(AudioFileError::finishing, path_, rc);
    avio_flush(s_->format->pb);
    const int ioError = s_->format->pb->error;
    rc = avio_closep(&s_->format->pb);
    if (ioError < 0) fail(AudioFileError::finishing, path_, ioError);
    if (rc < 0) fail(AudioFileError::finishing, path_, rc);
    syncToDisk(path_);
}

AudioFileOpener AacFileWriter::opener() {
    return [](const QString& path) -> std::unique_ptr<AudioFileSink> { return std::make_unique<AacFileWriter>(path); };
}

} // namespace vt
