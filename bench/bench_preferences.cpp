// A start over a damaged settings file beside the copies that earlier damage left: the cost
// of reading the settings at a start, with 0, 300 and 3,000 copies lying beside the file.

#include "VellumtapeCore/Config/Preferences.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_StartOverDamagedSettings(benchmark::State& state) {
    QTemporaryDir home(QStringLiteral("/tmp/vt-bench-prefs-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    vt::Preferences& prefs = vt::Preferences::shared();
    prefs.reload();
    const QString file = prefs.filePath();
    const QString folder = file.section(u'/', 0, -2);
    // Copies of other damage, as a long run of damaged starts leaves them.
    for (int k = 0; k < state.range(0); ++k) {
        QFile copy(folder + QStringLiteral("/vellumtape-unreadable-2025-01-01-%1.json").arg(k, 6, 10, QLatin1Char('0')));
        if (!copy.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write a copy");
            return;
        }
        copy.write("{\"capture.recentPrompt\": \"" + QByteArray(400, 'x') + QByteArray::number(k));
    }
    QFile damaged(file);
    if (!damaged.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    damaged.write("{\"capture.recentPrompt\": \"" + QByteArray(400, 'y'));
    damaged.close();
    prefs.reload(); // its own copy is made once
    for (auto _ : state) prefs.reload();
    state.counters["copies"] = double(state.range(0));
}
BENCHMARK(BM_StartOverDamagedSettings)->Arg(0)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
