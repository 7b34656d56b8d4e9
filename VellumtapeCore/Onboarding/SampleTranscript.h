#pragma once

#include "VellumtapeCore/Session/SpeakerDraft.h"
#include "VellumtapeCore/Transcription/ScribeResponse.h"

#include <QList>
#include <QString>

namespace vt {

// One line of a canned transcript; times are seconds from the start of its audio.
struct SampleLine {
    QString speaker; // a speaker id such as "speaker_0"
    QString text;
    double start = 0;
    double end = 0;
    bool operator==(const SampleLine&) const = default;
};

// The tutorial's canned meeting of two speakers that goes with the sample audio.
struct SampleTranscriptLines {
    static const QList<SampleLine>& all();
    static constexpr double audioDuration = 21.169;
};

// What the practice windows read.
struct SampleTranscript {
    static const QList<SampleLine>& lines() { return SampleTranscriptLines::all(); }
    static constexpr double duration = SampleTranscriptLines::audioDuration;
    static QString audioFileName() { return QStringLiteral("sample.m4a"); }
    // The speech-to-text reply of the four lines: each line's words share its time span in
    // proportion to their length, with a spacing item between two words of one line.
    // Built once and kept for the life of the process.
    static const ScribeResponse& response();
    static ScribeResponse responseFrom(const QList<SampleLine>& lines);
};

// The meeting the practice windows show instead while the presentation switch is on.
struct ShotTranscriptLines {
    static const QList<SampleLine>& all();
    // A noisy on-device preview of the same meeting, all on "speaker_0".
    static const QList<SampleLine>& preview();
    static QString meetingTitle() { return QStringLiteral("배너 교체 일정"); }
    static const SpeakerDraft& speakerDraft();
};

} // namespace vt
