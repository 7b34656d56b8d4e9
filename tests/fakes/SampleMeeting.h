#pragma once

#include <QJsonObject>
#include <QtGlobal>

namespace vt::test {

// The sample day's meeting as the workflow fake transcribes it: two speakers taking turns
// with lines of a product meeting, one every few seconds over the whole audio, so that a
// longer capture gives a longer transcript.
class SampleMeeting {
public:
    // About how long an upload of `bytes` plays: our AAC files run at 64 kbit/s.
    static double secondsOfUpload(qint64 bytes);
    // A transcript ({"text", "words"}) whose lines start from 0.4 s and follow each other
    // every `spacing` seconds up to the end of `seconds` (at least one line).
    static QJsonObject transcript(double seconds, double spacing = 9.0);
};

} // namespace vt::test
