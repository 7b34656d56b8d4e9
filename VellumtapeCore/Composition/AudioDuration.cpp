#include "VellumtapeCore/Composition/AudioDuration.h"

#include "VellumtapeCore/Support/Background.h"

#include <cmath>

namespace vt {

double AudioDuration::measure(const AudioMedia& media, const QString& path) {
    const auto d = media.audioDuration(path);
    if (!d || !std::isfinite(*d) || *d <= 0) return 0;
    return *d;
}

QCoro::Task<double> AudioDuration::of(const AudioMedia& media, QString path) {
    const AudioMedia* m = &media;
    // A named job: GCC 12 destroys lambda temporaries of a co_await expression twice.
    auto job = [m, path = std::move(path)] { return measure(*m, path); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<std::vector<double>> AudioDuration::of(const AudioMedia& media, QStringList paths) {
    const AudioMedia* m = &media;
    // A named job: GCC 12 destroys lambda temporaries of a co_await expression twice.
    auto job = [m, paths = std::move(paths)] {
        std::vector<double> out;
        out.reserve(size_t(paths.size()));
        for (const auto& p : paths) out.push_back(measure(*m, p));
        return out;
    };
    co_return co_await runInBackground(std::move(job));
}

} // namespace vt
