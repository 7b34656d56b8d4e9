#pragma once

#include "VellumtapeCore/Composition/AudioMedia.h"
#include "VellumtapeCore/Session/SessionModel.h"

#include <QString>

#include <qcorotask.h>

#include <memory>

namespace vt {

// The file exports of a session window, without the save panels: the transcript as text and
// the recording without the deleted stretches. Both refuse to write over the session's own
// audio and leave a destination untouched unless the new file is complete.
struct SessionExport {
    // "yyyy-MM-dd HHmm" of the capture start, in local time: the stem of proposed names.
    static QString fileNameStem(const QDateTime& captureStart);
    static QString textFileName(const QDateTime& captureStart);  // stem + " 회의록.txt"
    static QString audioFileName(const QDateTime& captureStart); // stem + " 녹음.m4a"
    // Korean text of a cut length: "45초", "2분 5초", "60분".
    static QString durationText(double seconds);
    // "제외한 … 구간을 뺀 녹음을 저장합니다" while lines are deleted, else empty.
    static QString audioPanelMessage(const SessionModel& model);

    // Writes the text export atomically in UTF-8; throws FileSystemError or AudioError 25.
    static void writeText(const SessionModel& model, SessionModel::ExportFormat format, const QString& path);
    // Writes the audio: a byte copy when nothing is deleted, else the kept ranges. The model's
    // folder is held until the write ends, so closing the window meanwhile loses nothing.
    // Throws the errors of AudioTrimmer and FileSystemError.
    static QCoro::Task<void> writeAudio(const AudioMedia& media, SessionModel& model, QString path);
};

} // namespace vt
