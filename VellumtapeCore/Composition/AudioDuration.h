#pragma once

#include "VellumtapeCore/Composition/AudioMedia.h"

#include <QStringList>

#include <qcorotask.h>

#include <vector>

namespace vt {

// Measures audio files. Never fails: 0 stands for a file that is missing, unreadable or
// empty, or whose duration is not finite.
struct AudioDuration {
    static QCoro::Task<double> of(const AudioMedia& media, QString path);
    // One value per path, in order; the files are measured one after another.
    static QCoro::Task<std::vector<double>> of(const AudioMedia& media, QStringList paths);

    static double measure(const AudioMedia& media, const QString& path);
};

} // namespace vt
