#include "Platform/Audio/FfmpegAudioDecoder.h"

#include "Platform/Audio/FfmpegLogging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QByteArrayList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vt {

namespace {

constexpr int kMonoRate = 48000;
// How far before a window's start decoding begins, so that the decoder's overlap is
// settled by the first frame that is kept.
constexpr double kPreroll = 0.5;
// A file counts as read to its end when decoding reached this close to its declared length
// (AAC padding makes the two differ by up to a frame).
constexpr double kEndTolerance = 0.1;

class FfmpegReader : public AudioReader {
public:
    ~FfmpegReader() override {
        swr_free(&swr_);
        av_channel_layout_uninit(&swrInLayout_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    bool open(const QString& path, const AudioDecoding::Options& options) {
        const QByteArray file = path.toUtf8();
        if (avformat_open_input(&format_, file.constData(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format_, nullptr) < 0) return false;
        if (format_->nb_streams == 0 && format_->iformat &&
            QByteArray(format_->iformat->name).split(',').contains("mp4")) {
            // The MP4 muxer leaves out a track that got no samples: an intact recording of
            // zero frames, not a file that cannot be read.
            finished_ = true; // read() gives 0 at once: 48 kHz mono, no frames
            return true;
        }
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0 || decoder == nullptr) return false;
        codec_ = avcodec_alloc_context3(decoder);
        if (codec_ == nullptr) return false;
        AVStream* st = format_->streams[stream_];
        if (avcodec_parameters_to_context(codec_, st->codecpar) < 0) return false;
        codec_->pkt_timebase = st->time_base;
        if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;
        if (codec_->sample_rate <= 0) return false;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr) return false;

        mono_ = options.format == AudioDecoding::Format::Mono48k;
        outRate_ = mono_ ? kMonoRate : codec_->sample_rate;
        outChannels_ = mono_ ? 1 : std::max(1, codec_->ch_layout.nb_channels);

        firstFrame_ = std::max<qint64>(0, std::llround(options.start * outRate_));
        if (options.duration) endFrame_ = firstFrame_ + std::max<qint64>(0, std::llround(*options.duration * outRate_));

        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) declaredSeconds_ = st->duration * av_q2d(st->time_base);
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            declaredSeconds_ = double(format_->duration) / AV_TIME_BASE;
        startTime_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;

        if (options.start > kPreroll) {
            const double target = options.start - kPreroll;
            const auto ts = startTime_ + av_rescale_q(std::llround(target * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
            if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
                avcodec_flush_buffers(codec_);
                positionUnknown_ = true; // taken from the first decoded frame's time stamp
            } else {
                av_seek_frame(format_, stream_, startTime_, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec_);
            }
        }
        return true;
    }

    double sampleRate() const override { return outRate_; }
    int channels() const override { return outChannels_; }
    qint64 framesRead() const override { return delivered_; }
    bool stoppedEarly() const override { return stoppedEarly_; }

    qint64 read(float* out, qint64 maxFrames) override {
        if (maxFrames <= 0) return 0;
        qint64 done = 0;
        while (done < maxFrames) {
            if (endFrame_ && position_ >= *endFrame_) break;
            const qint64 buffered = qint64(buffer_.size() - bufferOffset_) / outChannels_;
            if (buffered > 0) {
                qint64 n = std::min(maxFrames - done, buffered);
                if (endFrame_) n = std::min(n, *endFrame_ - position_);
                std::memcpy(out + done * outChannels_, buffer_.data() + bufferOffset_,
                            size_t(n * outChannels_) * sizeof(float));
                bufferOffset_ += size_t(n * outChannels_);
                done += n;
                position_ += n;
                continue;
            }
            buffer_.clear();
            bufferOffset_ = 0;
            if (finished_) break;
            if (!decodeMore()) {
                finished_ = true;
                if (buffer_.empty()) break;
            }
        }
        delivered_ += done;
        if (done == 0 && stoppedEarly_) return -1;
        return done;
    }

private:
    // Decodes until converted frames are buffered; false once the file is exhausted
    // (or failed), after the resampler's tail has been buffered.
    bool decodeMore() {
        while (buffer_.empty()) {
            const int got = avcodec_receive_frame(codec_, frame_);
            if (got == 0) {
                convert(frame_);
                av_frame_unref(frame_);
                continue;
            }
            if (got == AVERROR_EOF) {
                drainResampler();
                checkEnd();
                return false;
            }
            if (got != AVERROR(EAGAIN)) return fail();
            if (flushed_) return fail();
            const int read = av_read_frame(format_, packet_);
            if (read == AVERROR_EOF) {
                flushed_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (read < 0) return fail();
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) return fail();
        }
        return true;
    }

    bool fail() {
        stoppedEarly_ = true;
        drainResampler();
        return false;
    }

    void checkEnd() {
        // A file cut short ends without an error: compare with its declared length.
        if (endFrame_ && position_ + qint64(buffer_.size() / size_t(outChannels_)) >= *endFrame_) return;
        if (declaredSeconds_ <= 0) return;
        const double reached = double(decodedFrames_) / outRate_;
        if (reached + kEndTolerance < declaredSeconds_) stoppedEarly_ = true;
    }

    // The frame's own channel layout (an unspecified order read as the default one).
    static AVChannelLayout layoutOf(const AVFrame* frame) {
        AVChannelLayout layout{};
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&layout, &frame->ch_layout);
        else
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        return layout;
    }

    // A resampler for the frame's format. The output keeps the channel count announced at
    // open; a stream whose layout, format or rate changes mid-way (ADTS may switch between
    // mono and stereo from one frame to the next) gets a new resampler for the new stretch,
    // after the old one has handed over what it still holds.
    bool ensureResampler(const AVFrame* frame) {
        AVChannelLayout in = layoutOf(frame);
        if (swr_ != nullptr) {
            const bool same = av_channel_layout_compare(&in, &swrInLayout_) == 0 && frame->format == swrInFormat_ &&
                              frame->sample_rate == swrInRate_;
            if (same) {
                av_channel_layout_uninit(&in);
                return true;
            }
            drainResampler();
            swr_free(&swr_);
        }
        AVChannelLayout outLayout{};
        if (!mono_ && in.nb_channels == outChannels_) av_channel_layout_copy(&outLayout, &in);
        else av_channel_layout_default(&outLayout, outChannels_);
        const int made = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, &in,
                                             AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&swrInLayout_);
        swrInLayout_ = in; // owned from here
        swrInFormat_ = frame->format;
        swrInRate_ = frame->sample_rate;
        if (made < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        return true;
    }

    void convert(const AVFrame* frame) {
        if (!ensureResampler(frame)) {
            stoppedEarly_ = true;
            return;
        }
        if (positionUnknown_) {
            positionUnknown_ = false;
            const qint64 pts = frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                const double seconds = double(pts - startTime_) * av_q2d(format_->streams[stream_]->time_base);
                decodedFrames_ = std::max<qint64>(0, std::llround(seconds * outRate_));
            }
        }
        const int capacity = swr_get_out_samples(swr_, frame->nb_samples);
        if (capacity <= 0) return;
        scratch_.resize(size_t(capacity) * size_t(outChannels_));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(scratch_.data())};
        const int n = swr_convert(swr_, outPlanes, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
        if (n > 0) keep(n);
    }

    void drainResampler() {
        if (swr_ == nullptr) return;
        for (;;) {
            const int capacity = std::max(0, swr_get_out_samples(swr_, 0));
            if (capacity == 0) return;
            scratch_.resize(size_t(capacity) * size_t(outChannels_));
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(scratch_.data())};
            const int n = swr_convert(swr_, outPlanes, capacity, nullptr, 0);
            if (n <= 0) return;
            keep(n);
        }
    }

    // Buffers the converted frames that lie at or after the window's first frame.
    void keep(int n) {
        const qint64 begin = decodedFrames_;
        decodedFrames_ += n;
        if (decodedFrames_ <= firstFrame_) return;
        const qint64 skip = std::max<qint64>(0, firstFrame_ - begin);
        if (position_ < firstFrame_ && buffer_.empty() && bufferOffset_ == 0) position_ = begin + skip;
        buffer_.insert(buffer_.end(), scratch_.begin() + skip * outChannels_, scratch_.begin() + qint64(n) * outChannels_);
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVChannelLayout swrInLayout_{};
    int swrInFormat_ = -1;
    int swrInRate_ = 0;
    int stream_ = -1;
    bool mono_ = true;
    int outRate_ = kMonoRate;
    int outChannels_ = 1;
    qint64 startTime_ = 0;
    double declaredSeconds_ = 0;

    qint64 firstFrame_ = 0;                 // first frame of the window, in output frames
    std::optional<qint64> endFrame_;        // one past the window's last frame
    qint64 decodedFrames_ = 0;              // output frames converted so far (file position)
    qint64 position_ = 0;                   // file position of the next frame handed out
    qint64 delivered_ = 0;
    bool positionUnknown_ = false;
    bool flushed_ = false;
    bool finished_ = false;
    bool stoppedEarly_ = false;

    std::vector<float> scratch_;
    std::vector<float> buffer_;
    size_t bufferOffset_ = 0;
};

} // namespace

std::unique_ptr<AudioReader> FfmpegAudioDecoder::open(const QString& path, const Options& options) const {
    quietFfmpegLogging();
    auto reader = std::make_unique<FfmpegReader>();
    if (!reader->open(path, options)) return nullptr;
    return reader;
}

} // namespace vt
