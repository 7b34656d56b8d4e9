#include "Platform/Audio/AacEncoder.h"

#include "Platform/Audio/BandLimit.h"
#include "Platform/Audio/FfmpegLogging.h"

#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace vt {

namespace {

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

void throwAudioFileError(AudioFileError::Code code, const QString& what, int av) {
    QString text = AudioFileError::text(code);
    text += QStringLiteral(" (") + what;
    if (av != 0) text += QStringLiteral(": ") + avError(av);
    text += QLatin1Char(')');
    throw AudioFileError(code, text);
}

struct AacEncoder::State {
    PacketSink sink;
    AVCodecContext* encoder = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int samplesPerFrame = AacEncoder::frameSize;
    bool smallLastFrame = false;
    int64_t nextPts = 0;
    bool flushed = false;
    std::optional<BandLimit> bandLimit; // fixedQuality: our own low-pass in front of the encoder
    std::vector<float> limited;

    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        avcodec_free_context(&encoder);
    }
};

AacEncoder::AacEncoder(PacketSink sink, qint64 firstSample, Coding coding) : s_(std::make_unique<State>()) {
    quietFfmpegLogging();
    s_->sink = std::move(sink);
    s_->nextPts = firstSample;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("aac encoder missing"));
    s_->encoder = avcodec_alloc_context3(codec);
    if (!s_->encoder) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
    AVCodecContext* enc = s_->encoder;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = sampleRate;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->bit_rate = bitRate;
    enc->time_base = AVRational{1, sampleRate};
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // MP4 keeps the decoder setup in its header
    AVDictionary* options = nullptr;
    if (coding == Coding::fixedQuality) {
        // The weight FFmpeg calls quality 1; the fast coder's bits per frame scale with the
        // bit rate above, so the files stay near 64 kbit/s. The encoder tag it writes every
        // 256 frames (counted from its start) would tell two encoders' frames apart. The band
        // ends at 14 kHz by BandLimit: FFmpeg's own low-pass stays off at the full band.
        enc->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        enc->global_quality = FF_QP2LAMBDA;
        enc->cutoff = sampleRate / 2;
        s_->bandLimit.emplace();
        av_dict_set(&options, "aac_coder", "fast", 0);
        av_dict_set(&options, "aac_pns", "0", 0);
    } else {
        // The band ends at 11 kHz (FFmpeg's own low-pass, and no bands above it to code):
        // the encoder's search then spends a third less time a frame than up to the 16 kHz
        // it chooses by itself at this rate, and the bits go to where speech is.
        enc->cutoff = averageRateCutoff;
    }
    const int rc = avcodec_open2(enc, codec, &options);
    av_dict_free(&options);
    if (rc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("encoder"), rc);
    s_->samplesPerFrame = enc->frame_size > 0 ? enc->frame_size : frameSize;
    s_->smallLastFrame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    s_->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 8 * s_->samplesPerFrame);
    s_->frame = av_frame_alloc();
    s_->packet = av_packet_alloc();
    if (!s_->fifo || !s_->frame || !s_->packet)
        throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("alloc"), AVERROR(ENOMEM));
    AVFrame* frame = s_->frame;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = sampleRate;
    frame->nb_samples = s_->samplesPerFrame;
    int frameRc = av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (frameRc >= 0) frameRc = av_frame_get_buffer(frame, 0);
    if (frameRc < 0) throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("frame"), frameRc);
}

AacEncoder::~AacEncoder() = default;

const AVCodecContext* AacEncoder::context() const { return s_->encoder; }

void AacEncoder::write(const float* samples, qint64 frames) {
    if (s_->flushed) throwAudioFileError(AudioFileError::writing, QStringLiteral("encoder already flushed"));
    if (!samples || frames <= 0) return;
    if (s_->bandLimit) {
        s_->bandLimit->push(samples, frames, s_->limited);
        feed(s_->limited.data(), qint64(s_->limited.size()));
        return;
    }
    feed(samples, frames);
}

void AacEncoder::feed(const float* samples, qint64 frames) {
    qint64 offset = 0;
    while (offset < frames) {
        const int n = static_cast<int>(std::min<qint64>(frames - offset, 1 << 20));
        void* planes[1] = {const_cast<float*>(samples + offset)};
        const int rc = av_audio_fifo_write(s_->fifo, planes, n);
        if (rc < n) throwAudioFileError(AudioFileError::writing, QStringLiteral("fifo"), rc < 0 ? rc : AVERROR(ENOMEM));
        offset += n;
        encodeFrames(false);
    }
}

void AacEncoder::encodeFrames(bool drainAll) {
    for (;;) {
        const int available = av_audio_fifo_size(s_->fifo);
        if (available <= 0 || (available < s_->samplesPerFrame && !drainAll)) return;
        int n = std::min(available, s_->samplesPerFrame);
        AVFrame* frame = s_->frame;
        // One buffer of a whole frame, kept from frame to frame: taken again as it is once
        // the encoder let go of it, another only while the encoder still holds it.
        int rc = av_frame_make_writable(frame);
        if (rc < 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("frame"), rc);
        // The encoder takes a short last frame; an encoder that does not gets silence after it.
        frame->nb_samples = (n < s_->samplesPerFrame && !s_->smallLastFrame) ? s_->samplesPerFrame : n;
        if (frame->nb_samples > n)
            std::memset(frame->data[0], 0, sizeof(float) * static_cast<size_t>(frame->nb_samples));
        rc = av_audio_fifo_read(s_->fifo, reinterpret_cast<void**>(frame->data), n);
        if (rc < n) throwAudioFileError(AudioFileError::writing, QStringLiteral("fifo"), rc < 0 ? rc : AVERROR(EIO));
        frame->pts = s_->nextPts;
        s_->nextPts += frame->nb_samples;
        rc = avcodec_send_frame(s_->encoder, frame);
        if (rc < 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("encode"), rc);
        receivePackets();
    }
}

void AacEncoder::receivePackets() {
    for (;;) {
        const int rc = avcodec_receive_packet(s_->encoder, s_->packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("encode"), rc);
        s_->sink(s_->packet);
        av_packet_unref(s_->packet);
    }
}

void AacEncoder::flush() {
    if (s_->flushed) return;
    s_->flushed = true;
    if (s_->bandLimit) {
        s_->bandLimit->finish(s_->limited);
        feed(s_->limited.data(), qint64(s_->limited.size()));
    }
    encodeFrames(true);
    const int rc = avcodec_send_frame(s_->encoder, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) throwAudioFileError(AudioFileError::finishing, QStringLiteral("flush"), rc);
    receivePackets();
}

} // namespace vt
