#include "Audio/AacEncoder.h"

#include "Audio/FfmpegLogging.h"

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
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

// A linear-phase low-pass at 14 kHz (31 taps: a sinc under a Blackman window, unit gain at
// 0 Hz), centred so that it adds no delay: a sample out is made of the 15 before it, itself
// and the 15 after it. Nothing before those 31 samples counts, so two of them fed the same
// audio agree 15 samples after the later one started. (FFmpeg's own low-pass in front of its
// encoder is recursive, and its state never quite settles: two encoders' inputs then stay a
// rounding apart, enough for them to go on deciding differently for minutes.)
class BandLimit {
public:
    static constexpr int taps = 31, half = taps / 2;

    // Before the first sample: silence.
    BandLimit() : in_(half, 0.0f) {}

    // The samples out that `samples` completes, in order, `half` behind those in.
    void push(const float* samples, qint64 n, std::vector<float>& out) {
        in_.insert(in_.end(), samples, samples + n);
        filter(out);
    }
    // The last `half` samples out, as if silence followed.
    void finish(std::vector<float>& out) {
        in_.insert(in_.end(), half, 0.0f);
        filter(out);
    }

private:
    using Lanes = float __attribute__((vector_size(16)));
    static constexpr size_t group = 16; // samples out computed together: four lanes of four

    // The weights of the taps from the outermost to the centre; the filter is symmetric.
    static const std::array<float, half + 1>& weights() {
        static const std::array<float, half + 1> w = [] {
            std::array<double, half + 1> d{};
            double sum = 0;
            const double fc = 14000.0 / 48000.0, pi = std::numbers::pi;
            for (int k = 0; k <= half; ++k) {
                const double x = 2 * fc * (k - half);
                const double sinc = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
                const double window = 0.42 - 0.5 * std::cos(2 * pi * k / (taps - 1)) + 0.08 * std::cos(4 * pi * k / (taps - 1));
                d[size_t(k)] = 2 * fc * sinc * window;
                sum += (k == half ? 1 : 2) * d[size_t(k)];
            }
            std::array<float, half + 1> f{};
            for (int k = 0; k <= half; ++k) f[size_t(k)] = float(d[size_t(k)] / sum);
            return f;
        }();
        return w;
    }
    static Lanes load(const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static Lanes splat(float v) { return Lanes{v, v, v, v}; }

    // Every sample out whose 31 samples in are there. Each is made in the same order however
    // the samples came in blocks: the centre tap's product, then tap by tap from the outermost
    // pair inwards the product of the pair's sum (the symmetry halves the multiplications),
    // four samples to a lane and four lanes at a time so that the additions overlap.
    void filter(std::vector<float>& out) {
        out.clear();
        if (in_.size() < size_t(taps)) return;
        const size_t n = in_.size() - (taps - 1);
        const size_t padded = (n + group - 1) / group * group;
        in_.resize(padded + taps - 1, 0.0f); // the lanes past the last sample out read silence
        out.resize(padded);
        const auto& w = weights();
        for (size_t i = 0; i < padded; i += group) {
            const float* x = in_.data() + i;
            const Lanes centre = splat(w[half]);
            Lanes a = centre * load(x + half), b = centre * load(x + 4 + half), c = centre * load(x + 8 + half),
                  d = centre * load(x + 12 + half);
            for (int k = 0; k < half; ++k) {
                const Lanes weight = splat(w[size_t(k)]);
                const float *l = x + k, *r = x + taps - 1 - k;
                a += weight * (load(l) + load(r));
                b += weight * (load(l + 4) + load(r + 4));
                c += weight * (load(l + 8) + load(r + 8));
                d += weight * (load(l + 12) + load(r + 12));
            }
            std::memcpy(out.data() + i, &a, sizeof a);
            std::memcpy(out.data() + i + 4, &b, sizeof b);
            std::memcpy(out.data() + i + 8, &c, sizeof c);
            std::memcpy(out.data() + i + 12, &d, sizeof d);
        }
        out.resize(n);
        in_.resize(n + taps - 1);
        in_.erase(in_.begin(), in_.begin() + qint64(n));
    }

    std::vector<float> in_; // from the 15 before the next sample out on
};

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
