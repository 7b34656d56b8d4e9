#pragma once

#include <QString>
#include <QHashFunctions>

namespace vt {

// The two preparing steps of a capture, with the texts the session window shows.
class CaptureProgress {
public:
    enum Step { extracting, uploading };

    constexpr CaptureProgress(Step step) : step_(step) {} // NOLINT: converts from its steps
    constexpr Step step() const { return step_; }

    QString summary() const;
    QString detail() const;

    friend constexpr bool operator==(CaptureProgress, CaptureProgress) = default;
    friend size_t qHash(CaptureProgress p, size_t seed = 0) noexcept { return qHashMulti(seed, int(p.step_)); }

private:
    Step step_;
};

} // namespace vt
