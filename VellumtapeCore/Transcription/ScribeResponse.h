#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vt {

// One item of the speech-to-text reply: a "word", the "spacing" between words, or an
// item of another type (audio events and the like) that transcripts ignore.
struct ScribeWord {
    QString text;
    std::optional<double> start; // seconds from the start of the transcribed audio
    std::optional<double> end;
    QString type;
    std::optional<QString> speakerId; // "speaker_id"

    // Throws ReplyDecodingError when "text" or "type" is missing or null, or when a
    // present key holds a value of the wrong type.
    static ScribeWord fromJson(const QJsonValue& value);
};

// The speech-to-text reply that the status webhook carries.
struct ScribeResponse {
    QString text;
    QList<ScribeWord> words;

    // Throws ReplyDecodingError when "text" or "words" is missing or null, or when any
    // word fails to decode. Unknown keys are ignored.
    static ScribeResponse fromJson(const QJsonValue& value);
};

} // namespace vt
