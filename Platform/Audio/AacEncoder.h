#pragma once

#include "VellumtapeCore/Recorder/AudioFileSink.h"

#include <QString>

#include <functional>
#include <memory>

struct AVCodecContext;
struct AVPacket;

namespace vt {

// FFmpeg's native "aac" encoder at 48,000 Hz, mono, about 64,000 bit/s, fed 32-bit float
// samples in 1024-sample frames (a short last frame at the end). Packets go to a sink with
// their times in samples (time base 1/48000) on the encoder's own timeline: the first sample
// fed sits at `firstSample`, so the first packet (the encoder's priming) starts 1024 earlier.
// Set up for an MP4 container (global header).
class AacEncoder {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int bitRate = 64000;
    static constexpr int frameSize = 1024;
    // Where the chunks' band ends (Hz).
    static constexpr int averageRateCutoff = 11000;

    enum class Coding {
        // Rate control toward 64,000 bit/s: the quantiser's weight follows every frame's
        // bits; the band up to averageRateCutoff. The recorder's chunks.
        averageRate,
        // One quantiser weight throughout (the "fast" coder, whose bits per frame aim at
        // 64,000 bit/s at that weight; up to 14 kHz by a low-pass of our own with a finite
        // memory; no noise substitution, whose random noise a decoder makes anew; no encoder
        // tag in the stream). Little the encoder carries from frame to frame lasts long, so
        // two encoders fed the same audio make the same packets, byte for byte, a few dozen
        // frames after the later one starts, but for the later one's first frame of eight
        // short windows (see SplicedAacEncoding), and every packet after it. Compositions,
        // which are encoded in stretches at once and spliced.
        fixedQuality,
    };

    // Receives each packet; it may take the packet's data (av_packet_move_ref).
    using PacketSink = std::function<void(AVPacket* packet)>;

    // Throws AudioFileError (fileCreation).
    explicit AacEncoder(PacketSink sink, qint64 firstSample = 0, Coding coding = Coding::averageRate);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // Throws AudioFileError (writing).
    void write(const float* samples, qint64 frames);
    // Encodes what is left and drains the encoder; nothing may be written afterwards.
    // Throws AudioFileError (finishing).
    void flush();

    const AVCodecContext* context() const;

private:
    struct State;
    void feed(const float* samples, qint64 frames);
    void encodeFrames(bool drainAll);
    void receivePackets();

    std::unique_ptr<State> s_;
};

// Throws AudioFileError with the code's Korean text and the detail (and FFmpeg's text for
// `av` when it is not 0).
[[noreturn]] void throwAudioFileError(AudioFileError::Code code, const QString& what, int av = 0);

} // namespace vt
