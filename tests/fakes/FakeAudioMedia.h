/*
 * Stands in for the audio layer with two in-memory classes, one for durations and exports, the
 * other for reading samples. The test fills their public fields first; the const calls look paths
 * up there and note what was asked of them in mutable fields the test can inspect. Readers carry
 * their own copy of a source, so they don't depend on the map after open() returns.
 */
#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Composition/AudioMedia.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace vt::test {

// Media without files: durations by path, and export runs recorded instead of written.
class FakeAudioMedia : public AudioMedia {
public:
    QHash<QString, double> durations; // a path not listed cannot be opened
    bool passthroughWorks = true;
    bool m4aWorks = true;
    bool cancelDuringRun = false;

    struct Run {
        Preset preset;
        AudioComposition composition;
        QString path;
    };
    mutable std::vector<Run> runs;

    std::optional<double> audioDuration(const QString& path) const override {
        if (!durations.contains(path)) return std::nullopt;
        return durations.value(path);
    }
    bool exportComposition(const AudioComposition& c, const QString& path, Preset preset, const CancelToken& cancel,
                           WorkProgress* = nullptr) const override {
        // Recorded before either kind of cancel is raised, so a cancelled or failing export still
        // shows up in runs.
        runs.push_back({preset, c, path});
        if (cancelDuringRun) throw CancelledError();
        cancel.throwIfCancelled();
        return preset == Preset::Passthrough ? passthroughWorks : m4aWorks;
    }
};

// A decoder over in-memory signals: each path gives a function of the frame index at
// 48 kHz and a length in frames; `failAt` makes a reader fail once it reaches that frame.
class FakeDecoding : public AudioDecoding {
public:
    struct Source {
        qint64 frames = 0;
        std::function<float(qint64)> sample;
        std::optional<qint64> failAt;
        int channels = 1;
    };
    QHash<QString, Source> sources;
    mutable int opened = 0;

    std::unique_ptr<AudioReader> open(const QString& path, const Options& options) const override {
        if (!sources.contains(path)) return nullptr;
        ++opened;
        const Source& s = sources[path];
        const qint64 first = std::llround(options.start * 48000);
        // The range is cut at the end of the signal: with 48000 frames, a start of 0.5 s and a
        // duration of 1 s, first is 24000 and end is 48000, not 72000. A start past the end gives
        // a reader that returns 0 at once.
        qint64 end = s.frames;
        if (options.duration) end = std::min(end, first + qint64(std::llround(*options.duration * 48000)));
        return std::make_unique<Reader>(s, first, end, options.format == Format::Native ? s.channels : 1);
    }

private:
    class Reader : public AudioReader {
    public:
        Reader(Source s, qint64 first, qint64 end, int channels)
            : s_(std::move(s)), pos_(first), end_(end), channels_(channels) {}
        double sampleRate() const override { return 48000; }
        int channels() const override { return channels_; }
        qint64 read(float* out, qint64 maxFrames) override {
            if (failed_) return -1;
            qint64 n = std::min(maxFrames, end_ - pos_);
            // Frames before failAt are still delivered: with failAt 100 and reads of 64, the calls
            // return 64, 36 and then -1. A range that ends at or before failAt reaches its normal
            // end, which reads as 0.
            if (s_.failAt && pos_ + n > *s_.failAt) n = *s_.failAt - pos_;
            if (n <= 0 && s_.failAt && pos_ >= *s_.failAt && pos_ < end_) {
                failed_ = true;
                return -1;
            }
            // The signal goes into the last channel and the others are silent, so a stereo source
            // read natively has it on the right alone.
            for (qint64 i = 0; i < std::max<qint64>(n, 0); ++i)
                for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = s_.sample(pos_ + i) * (c + 1 == channels_ ? 1 : 0);
            pos_ += std::max<qint64>(n, 0);
            read_ += std::max<qint64>(n, 0);
            return std::max<qint64>(n, 0);
        }
        qint64 framesRead() const override { return read_; }
        bool stoppedEarly() const override { return failed_; }

    private:
        Source s_;
        qint64 pos_, end_;
        int channels_;
        qint64 read_ = 0;
        bool failed_ = false;
    };
};

} // namespace vt::test
