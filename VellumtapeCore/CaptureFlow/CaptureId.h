#pragma once

#include <QString>

#include <functional>

namespace vt {

// The id of a capture, which also names its working folder, its pending record and its
// Drive upload: "tmp-" + the end of the selected span of the rolling buffer, or "file-" +
// the moment picked files or a manual recording were taken, in epoch milliseconds.
struct CaptureId {
    static const QString rangePrefix; // "tmp-"
    static const QString filePrefix;  // "file-"

    static QString forRange(double endSeconds);
    static QString forFiles(double nowSeconds);
    // `base` when it is free, else base + "-2", "-3" … the first one `taken` refuses.
    static QString unique(const QString& base, const std::function<bool(const QString&)>& taken);
};

} // namespace vt
