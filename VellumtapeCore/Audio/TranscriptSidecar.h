#pragma once

#include "VellumtapeCore/Audio/TranscriptLine.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace vt {

// A chunk's preview transcript: the chunk's name with "json" in place of its extension,
// holding a compact JSON array of {"s","e","t"} objects. No file means "not transcribed
// yet"; "[]" means "examined, nothing to show".
struct TranscriptSidecar {
    static constexpr const char* fileExtension = "json";

    static QUrl url(const QUrl& chunkURL);

    // True when any file lies at the sidecar's path, whatever its content.
    static bool exists(const QUrl& chunkURL);

    // The lines, or nothing when the file is missing, unreadable, or is not an array whose
    // every element has a number "s", a number "e" and a string "t".
    static std::optional<QList<TranscriptLine>> read(const QUrl& chunkURL);

    // Replaces the sidecar atomically; throws vt::Error (a time that is not finite cannot
    // be written, and leaves an earlier sidecar as it was).
    static void write(const QList<TranscriptLine>& lines, const QUrl& chunkURL);

    // Deletes the sidecar; a missing file or any failure is ignored.
    static void remove(const QUrl& chunkURL);

    // The file's bytes: keys in the order "s", "e", "t", no white space, text as UTF-8.
    static QByteArray encode(const QList<TranscriptLine>& lines);
    static std::optional<QList<TranscriptLine>> decode(const QByteArray& json);
};

} // namespace vt
