#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace vt {

// Lays picked audio files out on one timeline: files whose names carry their recording
// time keep their relative timing with the empty stretches between them cut out, files
// that overlap in time go on further tracks (to be mixed), untimed files follow at the end.
struct UploadLayout {
    struct File {
        QUrl url;
        double duration = 0; // seconds, measured by the caller
        // When it was recorded, where the caller knows better than the name (the name's
        // wall clock may have stepped since); none: the name says.
        std::optional<double> start;

        File() = default;
        File(QUrl url, double duration, std::optional<double> start = std::nullopt)
            : url(std::move(url)), duration(duration), start(start) {}
        friend bool operator==(const File&, const File&) = default;
    };

    // Where a stretch of one file sits on the combined timeline.
    struct Placement {
        QUrl url;
        double offset = 0;      // seconds from the start of the combined timeline
        double duration = 0;    // seconds taken from the file
        int track = 0;          // placements on different tracks may overlap and are mixed
        double sourceStart = 0; // seconds into the file where the stretch begins

        Placement() = default;
        Placement(QUrl url, double offset, double duration, int track, double sourceStart)
            : url(std::move(url)), offset(offset), duration(duration), track(track), sourceStart(sourceStart) {}
        double end() const { return offset + duration; }
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    struct Plan {
        QList<Placement> placements;
        double totalDuration = 0;
        double skipped = 0; // seconds of empty stretches cut out between time-stamped files

        // The highest track index plus one; 0 without placements.
        int trackCount() const;
        // What lies inside `range`, re-based to its start; track numbers are kept.
        Plan trimmed(TimeRange range) const;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    static Plan plan(const QList<File>& files);
};

} // namespace vt
