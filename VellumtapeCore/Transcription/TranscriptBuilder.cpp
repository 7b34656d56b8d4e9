/*
 * Walks the reply's items once and folds them into speaker turns, whose speakers can then be
 * listed. The running turn is its speaker, its start, the end of its last word and a text buffer.
 * A word by another speaker or after a long pause closes it and opens the next.
 */
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QSet>

#include <optional>

namespace vt {

QList<Utterance> TranscriptBuilder::utterances(const ScribeResponse& response) {
    QList<Utterance> out;
    std::optional<QString> speaker;
    double turnStart = 0;
    double lastEnd = 0;
    QString buffer;

    auto close = [&] {
        const QString text = TextUnicode::trimmed(buffer);
        if (!text.isEmpty()) out.append(Utterance{QUuid::createUuid(), *speaker, turnStart, lastEnd, text});
    };

    for (const ScribeWord& item : response.words) {
        const bool isWord = item.type == QLatin1String("word");
        if (!isWord && item.type != QLatin1String("spacing")) continue;
        if (isWord) {
            const QString wordSpeaker = item.speakerId.value_or(QStringLiteral("speaker_0"));
            // A word without a start is put at the previous word's end, so it shows no pause.
            const double start = item.start.value_or(lastEnd);
            const double end = item.end.value_or(start);
            if (!speaker) {
                buffer.clear();
                speaker = wordSpeaker;
                turnStart = start;
            } else if (wordSpeaker != *speaker || start - lastEnd > pauseSplitThreshold) {
                // Closing comes before lastEnd is updated, so the old turn keeps its own end: a
                // word ending at 4.0 and the same speaker's next one starting at 6.5 leave a 2.5 s
                // pause and split here.
                close();
                buffer.clear();
                speaker = wordSpeaker;
                turnStart = start;
            }
            lastEnd = end;
        }
        buffer += item.text;
    }
    if (speaker) close();
    return out;
}

QStringList TranscriptBuilder::speakerIds(const QList<Utterance>& utterances) {
    QStringList out;
    QSet<QString> seen;
    for (const Utterance& u : utterances) {
        if (seen.contains(u.speakerId)) continue;
        seen.insert(u.speakerId);
        out.append(u.speakerId);
    }
    return out;
}

} // namespace vt
