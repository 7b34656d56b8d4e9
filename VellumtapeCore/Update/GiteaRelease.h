#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vt {

// One release of the release server: its tag, where its archive is downloaded and where
// the archive's detached signature is (each absent when the release has none or its
// address is unusable), and the size in bytes the release gives for each (absent when it
// gives none).
struct GiteaRelease {
    QString tag;
    std::optional<QUrl> archiveURL;
    std::optional<QUrl> signatureURL;
    std::optional<qint64> archiveSize;
    std::optional<qint64> signatureSize;
    bool operator==(const GiteaRelease&) const = default;
};

} // namespace vt
