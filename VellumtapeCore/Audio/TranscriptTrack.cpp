/*
 * Turns the stored lines of audio chunks into preview lines that share one clock. Assemble handles
 * one stream, fetching each chunk's lines through the reader it is given, and merge then joins the
 * tracks of several streams. Neither keeps anything between calls.
 */
#include "VellumtapeCore/Audio/TranscriptTrack.h"

#include "VellumtapeCore/Audio/PreviewTranscript.h"

#include <algorithm>

namespace vt {

TranscriptTrack TranscriptTrack::assemble(const QList<ChunkFile>& chunks, const QString& stream, const Reader& read) {
    TranscriptTrack track;
    const QString& marker = PreviewTranscript::undecipheredMarker();
    for (const ChunkFile& chunk : chunks) {
        const auto chunkLines = read(chunk.url);
        // An empty list is an answer too: the chunk then adds no lines and is not pending.
        if (!chunkLines) {
            track.pending.append(chunk);
            continue;
        }
        const QString prefix = stream + u'-' + QString::number(ChunkFile::millisecondKey(chunk.start)) + u'-';
        for (qsizetype i = 0; i < chunkLines->size(); ++i) {
            const TranscriptLine& line = (*chunkLines)[i];
            PreviewLine out;
            if (line.t == marker) {
                out.kind = PreviewLine::Kind::undeciphered;
            } else if (PreviewTranscript::isSpeech(line.t)) {
                out.kind = PreviewLine::Kind::speech;
                out.text = line.t;
            } else {
                continue;
            }
            out.id = prefix + QString::number(i);
            out.start = chunk.start + line.s;
            out.end = chunk.start + line.e;
            out.stream = stream;
            track.lines.append(std::move(out));
        }
    }
    return track;
}

TranscriptTrack TranscriptTrack::merge(const QList<TranscriptTrack>& tracks) {
    TranscriptTrack out;
    for (const TranscriptTrack& t : tracks) {
        out.lines.append(t.lines);
        out.pending.append(t.pending);
    }
    std::stable_sort(out.lines.begin(), out.lines.end(),
                     [](const PreviewLine& a, const PreviewLine& b) { return a.start < b.start; });
    return out;
}

} // namespace vt
