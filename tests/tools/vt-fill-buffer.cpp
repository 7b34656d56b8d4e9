// Fills a profile's rolling buffer with hours of chunks in little time, as if the app had
// recorded them: one-minute AAC chunks of the microphone and the speakers, written by our
// own chunk writer, each with its level sidecar, ending a few seconds before now. Only the
// first chunk of each stream is encoded; the others are copies of it under their own start.
// For measuring what long compositions cost in the running app (scripts/measure-app-memory).
//
//   vt-fill-buffer <data folder (XDG_DATA_HOME)> <minutes> [--end-ago SECONDS]

#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

using namespace vt;

namespace {

// A minute of speech-like sound: noise bursts under a wandering tone, different per stream.
void writeMinute(const QString& path, bool mic) {
    AacFileWriter w(path, AacFileWriter::Kind::chunk);
    std::mt19937 rng(mic ? 1 : 2);
    std::normal_distribution<float> noise(0, 0.05f);
    std::vector<float> s(48000);
    const double f = mic ? 180 : 260;
    for (int sec = 0; sec < 60; ++sec) {
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = sec + double(i) / 48000;
            const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.7 * t);
            s[i] = float(env * 0.2 * std::sin(2 * std::numbers::pi * f * (1 + 0.1 * std::sin(t)) * t) + noise(rng) * env);
        }
        w.write(s.data(), qint64(s.size()));
    }
    w.finish();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: vt-fill-buffer <data folder> <minutes> [--end-ago SECONDS]\n");
        return 2;
    }
    const int minutes = args[2].toInt();
    double endAgo = 5;
    if (const qsizetype i = args.indexOf(QStringLiteral("--end-ago")); i >= 0 && i + 1 < args.size())
        endAgo = args[i + 1].toDouble();
    if (minutes <= 0) {
        std::fprintf(stderr, "vt-fill-buffer: minutes must be above 0\n");
        return 2;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(args[1]));
    const RingBufferStore buffer;
    // Whole seconds, so that every chunk's start is a millisecond key like the recorder's.
    const double first = std::floor(double(QDateTime::currentMSecsSinceEpoch()) / 1000 - endAgo) - 60.0 * minutes;
    for (const bool mic : {true, false}) {
        const QString stream = mic ? QStringLiteral("mic") : QStringLiteral("sys");
        const QString folder = buffer.streamDirectory(stream);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "vt-fill-buffer: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        const QString model = folder + QStringLiteral("/.model.m4a");
        writeMinute(model, mic);
        const auto levels = LevelSidecar::compute(QUrl::fromLocalFile(model), FfmpegAudioDecoder());
        if (!levels) {
            std::fprintf(stderr, "vt-fill-buffer: the model chunk does not read back\n");
            return 1;
        }
        for (int i = 0; i < minutes; ++i) {
            const QString path = folder + u'/' + ChunkFile::bufferFileName(qint64((first + 60.0 * i) * 1000));
            QFile::remove(path);
            if (!QFile::copy(model, path)) {
                std::fprintf(stderr, "vt-fill-buffer: cannot write %s\n", qPrintable(path));
                return 1;
            }
            LevelSidecar::write(*levels, QUrl::fromLocalFile(path));
        }
        QFile::remove(model);
    }
    std::printf("%d minutes of chunks from %.0f (unix seconds) in %s\n", minutes, first, qPrintable(buffer.rootDirectory()));
    return 0;
}
