#pragma once

#include "VellumtapeCore/Drive/DriveFile.h"

#include <QDateTime>
#include <QList>
#include <QSet>

namespace vt {

// How the program knows its own files in the user's Drive: by their names alone.
struct DriveSweep {
    static const QString namePrefix; // "vellumtape-"
    static const QString keptPrefix; // "회의 "

    struct Partition {
        QList<DriveFile> reclaimable;
        QList<DriveFile> kept;
        QList<DriveFile> skipped;
    };

    // "vellumtape-" + capture id + ".m4a"
    static QString uploadName(const QString& sessionID);
    static bool isOurUpload(const QString& name);
    // "회의 yyyy-MM-dd HHmm.m4a" in the computer's time zone at the moment of formatting.
    static QString keptName(const QDateTime& captureStart);
    static bool isKeptUpload(const QString& name);
    // Files whose id is kept are dropped; the others are sorted in listing order.
    static Partition partition(const QList<DriveFile>& files, const QSet<QString>& keeping);
};

} // namespace vt
