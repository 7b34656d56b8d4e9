#pragma once

#include "VellumtapeCore/Audio/PreviewLine.h"
#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>
#include <QString>

namespace vt {

class Preferences;

// The rules every producer and reader of preview lines applies: which texts count as
// speech, whether detected speech backs a decoded line, which stretches of speech got no
// text, how segments become lines, and how much the range window transcribes at once.
struct PreviewTranscript {
    static const QString& undecipheredMarker(); // "[미인식 발화]"
    static constexpr double maxSpan = 900;      // seconds

    struct Span {
        double start = 0;
        double end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Segment {
        double start = 0;
        double end = 0;
        QString text;
    };

    // Whether a (trimmed) text counts as speech: it holds a letter or a number, does not
    // open with a bracket, mentions no subscription or viewing, and is not one of the
    // stock filler words a transcriber invents over silence.
    static bool isSpeech(const QString& text);

    // Speech lines from decoded segments (times from the start of the decoded audio,
    // shifted by `offset`), ids "0", "1", … in segment order.
    static QList<PreviewLine> lines(const QList<Segment>& segments, double offset);

    static double speechDuration(const QList<Span>& spans);

    static bool isGrounded(Span line, const QList<Span>& speech, double minOverlap, double maxStray);

    static QList<Span> undeciphered(const QList<Span>& speech, const QList<Span>& transcribed, double pad,
                                    double minDuration);

    // The stretch of `visible` (at most maxSpan long) the range window transcribes.
    static TimeRange window(TimeRange visible, TimeRange selection);
};

// The experiment switch for on-device preview transcripts; on while nothing is stored.
struct PreviewTranscriptSettings {
    static constexpr const char* key = "experiment.previewTranscript";
    static bool isEnabled(const Preferences& preferences);
};

} // namespace vt
