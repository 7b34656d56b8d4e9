#pragma once

#include "VellumtapeCore/CaptureFlow/CaptureNotes.h"
#include "VellumtapeCore/CaptureFlow/KeptSend.h"
#include "VellumtapeCore/Transcription/Utterance.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

// A finished transcript as its session window holds it, kept in the capture's working
// folder from the moment it arrives until its window is closed, so that a crash or a
// quit loses nothing: the lines, the names the user gave the speakers, the lines deleted
// and the meeting notes (the attendee and keyword chips), and what became of each target
// of a send under way or cut short. At the next start the window opens again from it.
struct KeptTranscript {
    static const QString fileName; // "transcript.json", beside "capture.m4a"

    QDateTime captureStart;
    QDateTime captureEnd;
    QList<Utterance> utterances;
    QHash<QString, QString> speakerNames; // speaker id → name
    QSet<QUuid> excluded;                 // ids of the deleted lines
    CaptureNotes notes;
    std::optional<QString> driveAudioFileId;
    std::optional<QString> jobId;
    QList<KeptSend> sends; // in the order the send calls them; empty before any send

    // One compact JSON object; dates in milliseconds since the epoch.
    QByteArray encode() const;
    // Nothing for anything but such an object (a wrong type anywhere, a line without an id).
    static std::optional<KeptTranscript> decode(const QByteArray& json);

    static QString pathIn(const QString& sessionDirectory);
    // The transcript kept in a working folder: a regular file (never through a link) that
    // decodes; nothing otherwise.
    static std::optional<KeptTranscript> read(const QString& sessionDirectory);
    // Written atomically into an existing working folder; throws FileSystemError.
    void write(const QString& sessionDirectory) const;
    // Forgets the kept transcript of a working folder (the audio stays).
    static void remove(const QString& sessionDirectory);
};

} // namespace vt
