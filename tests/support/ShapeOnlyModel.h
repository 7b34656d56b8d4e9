#pragma once

// Writes a "shape-only" Whisper model in ggml's layout: the real header of a given model
// shape, real mel filters and a vocabulary whose tokens 0–255 are single bytes, but no
// tensors. whisper.cpp loads such a file with zero weights, so every decode costs what
// the real model of that shape costs, while its text means nothing. Header-only, so the
// benchmarks can use it without the test library.

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vt::test {

struct WhisperShape {
    int32_t nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer;
    int32_t nTextCtx, nTextState, nTextHead, nTextLayer, nMels;

    // Whisper tiny (multilingual): quick enough for tests.
    static WhisperShape tiny() { return {51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80}; }
    static WhisperShape micro() { return {51865, 1500, 64, 1, 1, 64, 64, 1, 1, 80}; }
    // Whisper large-v3 turbo: the preview model's shape, for benchmarks.
    static WhisperShape largeV3Turbo() { return {51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128}; }
};

// Slaney-style mel filter bank for 16 kHz audio and a 400-point FFT (201 bins), the
// filters Whisper's feature extractor uses.
inline std::vector<float> whisperMelFilters(int nMels) {
    const int nFft = 201;
    const double sampleRate = 16000;
    auto hzToMel = [](double hz) {
        const double fSp = 200.0 / 3, minLogHz = 1000, minLogMel = minLogHz / fSp, logStep = std::log(6.4) / 27;
        return hz >= minLogHz ? minLogMel + std::log(hz / minLogHz) / logStep : hz / fSp;
    };
    auto melToHz = [](double mel) {
        const double fSp = 200.0 / 3, minLogHz = 1000, minLogMel = minLogHz / fSp, logStep = std::log(6.4) / 27;
        return mel >= minLogMel ? minLogHz * std::exp(logStep * (mel - minLogMel)) : fSp * mel;
    };
    std::vector<double> edges(size_t(nMels) + 2);
    const double lo = hzToMel(0), hi = hzToMel(sampleRate / 2);
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = melToHz(lo + (hi - lo) * double(i) / double(nMels + 1));
    std::vector<float> filters(size_t(nMels) * nFft, 0.0f);
    for (int m = 0; m < nMels; ++m) {
        const double left = edges[size_t(m)], centre = edges[size_t(m) + 1], right = edges[size_t(m) + 2];
        const double norm = 2.0 / (right - left);
        for (int k = 0; k < nFft; ++k) {
            const double f = sampleRate / 2 * double(k) / double(nFft - 1);
            const double w = std::max(0.0, std::min((f - left) / (centre - left), (right - f) / (right - centre)));
            filters[size_t(m) * nFft + size_t(k)] = float(w * norm);
        }
    }
    return filters;
}

inline void writeShapeOnlyWhisperModel(const QString& path, const WhisperShape& shape = WhisperShape::tiny()) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
    auto put = [&f](int32_t v) { f.write(reinterpret_cast<const char*>(&v), sizeof v); };
    put(0x67676d6c); // "ggml"
    for (int32_t v : {shape.nVocab, shape.nAudioCtx, shape.nAudioState, shape.nAudioHead, shape.nAudioLayer,
                      shape.nTextCtx, shape.nTextState, shape.nTextHead, shape.nTextLayer, shape.nMels})
        put(v);
    put(1); // float16 weights
    const std::vector<float> filters = whisperMelFilters(shape.nMels);
    put(shape.nMels);
    put(201);
    f.write(reinterpret_cast<const char*>(filters.data()), qint64(filters.size() * sizeof(float)));
    // Tokens 0–255 are the single bytes; whisper.cpp names the rest itself.
    put(256);
    for (int i = 0; i < 256; ++i) {
        put(1);
        const char byte = char(i);
        f.write(&byte, 1);
    }
    if (!f.flush()) throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace vt::test
