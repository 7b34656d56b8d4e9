#pragma once

#include <QString>

#include <optional>

namespace vt {

// The tutorial's sample recording. It ships inside the program as a resource; an
// installed "sample.m4a" in the share folder or beside the executable also serves.
struct SampleAudio {
    static QString resourcePath() { return QStringLiteral(":/sample/sample.m4a"); }
    // Where the sample is, or nothing when the build has none.
    static std::optional<QString> locate();
    // Copies the sample to `path` (the audio libraries read only real files). False when
    // there is no sample or the copy failed.
    static bool copyTo(const QString& path);
};

} // namespace vt
