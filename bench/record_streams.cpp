// Records the microphone and the system stream of a PulseAudio server into a fresh
// rolling buffer for a while, then prints what that cost: CPU time of the whole process,
// peak resident memory and the resident memory sampled every ten seconds.
// Driven by bench/recording.sh; usage: record_streams <pulse server> <seconds> <data home>
#include "VellumtapeCore/Config/Preferences.h"
#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/PulseAudioBackend.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

long residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const auto parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <pulse server> <seconds> <data home>\n", argv[0]);
        return 2;
    }
    qputenv("XDG_DATA_HOME", argv[3]);
    qputenv("XDG_CONFIG_HOME", QByteArray(argv[3]) + "/config");
    QCoreApplication app(argc, argv);
    const int seconds = QByteArray(argv[2]).toInt();

    vt::Preferences preferences; // over the XDG_CONFIG_HOME given above
    vt::RecordingCoordinator::Options options;
    options.preferences = &preferences;
    options.backend = std::make_shared<vt::PulseAudioBackend>(QString::fromLocal8Bit(argv[1]));
    options.opener = vt::AacFileWriter::opener();
    auto coordinator = std::make_unique<vt::RecordingCoordinator>(options);

    const double cpuBefore = cpuSeconds();
    QList<long> samples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { samples.append(residentKb()); });
    sampler.start(10000);
    QTimer::singleShot(seconds * 1000, [&] {
        coordinator->micRouter().closeChunks();
        coordinator->sysRouter().closeChunks();
        app.quit();
    });
    coordinator->start();
    app.exec();
    samples.append(residentKb());
    const double cpu = cpuSeconds() - cpuBefore;
    const bool recording = coordinator->state() == vt::RecordingCoordinator::State::recording();
    coordinator.reset();

    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    QStringList rss;
    for (long kb : samples) rss.append(QString::number(kb));
    std::printf("state_at_end=%s\n", recording ? "recording" : "not-recording");
    std::printf("cpu_seconds=%.3f\n", cpu);
    std::printf("peak_rss_kb=%ld\n", u.ru_maxrss);
    std::printf("rss_kb_every_10s=%s\n", qPrintable(rss.join(QLatin1Char(' '))));
    return recording ? 0 : 1;
}
