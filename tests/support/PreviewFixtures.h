#pragma once

// Paths and signals for tests of the on-device preview transcription.

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace vt::test {

// The child program and the detector weights of this build (beside the app).
inline QString transcriberProgram() { return QStringLiteral(VT_BINARY_DIR "/Vellumtape/vellumtape-transcriber"); }
inline QString vadModelPath() { return QStringLiteral(VT_BINARY_DIR "/Vellumtape/silero-vad.ggml"); }

// tests/fixtures/speech-ko-16k.wav: about 3 s of Korean speech (espeak-ng), 16 kHz mono
// 16-bit, as floats.
inline std::vector<float> koreanSpeech16k() {
    QFile f(QStringLiteral(VT_TEST_SOURCE_DIR "/fixtures/speech-ko-16k.wav"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing speech fixture");
    const QByteArray bytes = f.readAll();
    const qsizetype data = bytes.indexOf("data");
    if (data < 0) throw std::runtime_error("bad speech fixture");
    std::vector<float> out;
    for (qsizetype i = data + 8; i + 1 < bytes.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, bytes.constData() + i, 2);
        out.push_back(float(v) / 32768.0f);
    }
    return out;
}

// First and last sample at or above `level`, in seconds: where the fixture's speech lies.
inline std::pair<double, double> audibleSpan(const std::vector<float>& s, float level = 0.02f) {
    size_t a = 0, b = s.size();
    while (a < s.size() && std::fabs(s[a]) < level) ++a;
    while (b > a && std::fabs(s[b - 1]) < level) --b;
    return {double(a) / 16000.0, double(b) / 16000.0};
}

inline std::vector<float> silence16k(double seconds) { return std::vector<float>(size_t(seconds * 16000), 0.0f); }

inline std::vector<float> tone16k(double seconds, double hz = 440, float amplitude = 0.5f) {
    std::vector<float> s(size_t(seconds * 16000));
    for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / 16000.0));
    return s;
}

inline std::vector<float> noise16k(double seconds, float amplitude = 0.3f) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> s(size_t(seconds * 16000));
    for (float& v : s) v = d(rng);
    return s;
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace vt::test
