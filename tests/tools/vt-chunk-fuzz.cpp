// The start-up sweep over damaged open chunks, as often as asked: an open chunk made by
// our own writer is cut at every offset and mutated with seeded changes, each result
// finished by the program's finisher through the buffer store, and checked against what
// FFmpeg decodes (nothing declared beyond it, nothing deleted that decodes, a level
// sidecar of its length, nothing tried twice). Exits 1 when any case fails.
//
//   vt-chunk-fuzz [--seconds 3] [--seed 1] [--mutations 5000] [--cut-step 1] [--keep DIR]
//   vt-chunk-fuzz --fixtures DIR     writes the damaged chunks the tests use
//   vt-chunk-fuzz --one FILE [DIR]   one damaged chunk through the sweep (in DIR/buffer), with its log
//
// Build it with the sanitizers (the test build) to run the finisher under them.

#include "VellumtapeCore/Logging/DebugLog.h"
#include "tests/support/OpenChunkFuzz.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>

using namespace vt;
using namespace vt::test;

namespace {

bool save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The fixtures of the finishing tests: a chunk killed 2.5 s into its recording (two
// fragments on disk), damaged in one way each.
int writeFixtures(const QString& dir) {
    QDir().mkpath(dir);
    const QByteArray open = makeOpenChunk(2.5);
    const std::pair<const char*, QByteArray> fixtures[] = {
        {"open-chunk.m4a", open},
        {"open-chunk-long-durations.m4a", withDurationsTimes(open, 4)},
        {"open-chunk-scrambled-media.m4a", withScrambledMedia(open, 0, 0.3, 0.4)},
        {"open-chunk-times-go-back.m4a", withFragmentTime(open, 1, 0)},
        {"open-chunk-first-run-past-end.m4a", withRunDataPastTheEnd(open, 0)},
        {"open-chunk-second-packet-huge.m4a", withSampleSize(open, 0, 1, 0x7fffffff)},
    };
    for (const auto& [name, bytes] : fixtures) {
        const QString path = dir + '/' + QString::fromLatin1(name);
        if (!save(path, bytes)) return 2;
        std::cout << name << ": " << bytes.size() << " bytes, FFmpeg decodes " << ffmpegDecodedSamples(path) << " samples\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 3;
    quint64 seed = 1;
    int mutations = 5000;
    qint64 cutStep = 1;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--fixtures") return writeFixtures(value);
        if (a == "--one") { // one damaged chunk: what the sweep made of it and what it logged
            QFile f(value);
            if (!f.open(QIODevice::ReadOnly)) return 2;
            QTemporaryDir work;
            // The buffer stays in the folder named after the file, when one is named.
            const QString folder = i + 2 < args.size() ? args[i + 2] : work.filePath("case");
            const SweepCheck c = sweepOnce(folder, f.readAll());
            std::cout << "decoded before " << c.decodedBefore << ", finished " << c.finished << ", removed " << c.removed
                      << ", left as it was " << c.leftAsIs << ", declared " << c.declared << ", decoded " << c.decoded
                      << ", levels " << c.levels << "\n";
            for (const auto& e : DebugLog::shared().entries()) std::cout << e.message.toStdString() << '\n';
            std::cout << (c.fault.isEmpty() ? "no fault" : "FAULT " + c.fault.toStdString()) << '\n';
            return c.fault.isEmpty() ? 0 : 1;
        }
        if (a == "--seconds") seconds = value.toDouble(), ++i;
        else if (a == "--seed") seed = value.toULongLong(), ++i;
        else if (a == "--mutations") mutations = value.toInt(), ++i;
        else if (a == "--cut-step") cutStep = value.toLongLong(), ++i;
        else if (a == "--keep") keep = value, ++i;
        else {
            std::cerr << "usage: vt-chunk-fuzz [--seconds S] [--seed N] [--mutations N] [--cut-step B] [--keep DIR] | --fixtures DIR\n";
            return 2;
        }
    }
    QTemporaryDir work;
    const QByteArray open = makeOpenChunk(seconds);
    std::cout << "open chunk of " << seconds << " s: " << open.size() << " bytes, FFmpeg decodes "
              << [&] {
                     const QString p = work.filePath("probe.m4a");
                     save(p, open);
                     return ffmpegDecodedSamples(p);
                 }()
              << " samples\n";
    QElapsedTimer clock;
    clock.start();
    qint64 skippedPackets = 0;
    const FuzzSummary s = fuzzSweep(open, work.filePath("case"), cutStep, mutations, seed,
                                    [&](const QString& name, const QByteArray& input, const SweepCheck& c) {
                                        if (c.finished && c.decodedBefore > 0)
                                            skippedPackets += std::max<qint64>(0, (c.decodedBefore - 1024 - c.decoded) / 1024);
                                        if (!c.fault.isEmpty() && !keep.isEmpty()) {
                                            QDir().mkpath(keep);
                                            save(keep + '/' + QString(name).replace(' ', '-') + ".m4a", input);
                                        }
                                    });
    std::cout << s.cases << " cases in " << clock.elapsed() / 1000.0 << " s: " << s.finished << " finished, " << s.removed
              << " removed (nothing decoded), " << s.leftAsIs << " left as they were\n";
    for (const QString& f : s.faults) std::cout << "FAULT " << f.toStdString() << '\n';
    std::cout << s.faults.size() << " faults\n";
    return s.faults.isEmpty() ? 0 : 1;
}
