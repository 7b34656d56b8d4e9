/*
 * Times DebugLog::record on one fixed message.
 */
#include "VellumtapeCore/Logging/DebugLog.h"

#include <benchmark/benchmark.h>

static void BM_DebugLogRecord(benchmark::State& state) {
    // Built before the loop, so its construction stays untimed.
    vt::DebugLog log({}, QStringLiteral("bench"), false);
    for (auto _ : state) log.record(QStringLiteral("청크 기록 완료"));
}
BENCHMARK(BM_DebugLogRecord);

BENCHMARK_MAIN();
