#pragma once

#include "VellumtapeCore/Audio/UnfinishedChunk.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vt {

// What travels with a manual recording: attendees and keywords in chip order, the
// calendar event's title and the attendees' known e-mail addresses ("notes.json").
struct ManualSessionNotes {
    QStringList attendees;
    QStringList keywords;
    std::optional<QString> eventTitle;
    QMap<QString, QString> emails; // attendee name → address

    QByteArray toJson() const; // compact; "eventTitle" only when present
    // Nothing when the text is not an object or a key holds a value of the wrong type;
    // a missing key takes its empty value.
    static std::optional<ManualSessionNotes> fromJson(const QByteArray& json);

    friend bool operator==(const ManualSessionNotes&, const ManualSessionNotes&) = default;
};

// One manual recording's folder, "manual-" + creation time in whole milliseconds, with
// its "mic" and "sys" chunk folders, "notes.json" and, once the capture flow has taken
// the audio, the empty "done" marker.
struct ManualSession {
    static constexpr const char* idPrefix = "manual-";
    static constexpr const char* notesFileName = "notes.json";
    static constexpr const char* doneFileName = "done";

    QString id;
    QString directory;

    QString micDirectory() const { return directory + QStringLiteral("/mic"); }
    QString sysDirectory() const { return directory + QStringLiteral("/sys"); }
    QString streamDirectory(const QString& stream) const { return directory + u'/' + stream; }

    // Seconds since 1970 of the creation, read from the id; nothing when it does not parse.
    std::optional<double> startedAt() const;
    bool isDone() const;
    // Any chunk in "mic", or else in "sys".
    bool hasAudio() const;

    // The stream's chunk files ("m4a" with an archive name), in start order (equal
    // starts keep their listing order). Sidecars and other files are left out.
    QList<QUrl> chunkURLs(const QString& stream) const;

    void markDone() const;                              // failures ignored
    void writeNotes(const ManualSessionNotes& notes) const; // atomic; failures ignored
    std::optional<ManualSessionNotes> readNotes() const;

    friend bool operator==(const ManualSession&, const ManualSession&) = default;
};

// The folders of manual recordings, "vellumtape/manual" in the data folder. No state, no
// locks, no logging: every call is a synchronous file-system operation.
struct ManualSessionStore {
    QString directory;

    ManualSessionStore(); // the default root; nothing is created
    explicit ManualSessionStore(QString root) : directory(std::move(root)) {}

    // Makes root/manual-<ms> with "mic" and "sys"; throws FileSystemError.
    ManualSession create(double now) const;
    // Deletes the session folder; failures ignored.
    void remove(const ManualSession& session) const;
    // The start-up sweep: finishes unfinalized chunks with `finisher` (deleting only what
    // cannot be read; every one when no finisher is given), then deletes sessions that are
    // done or hold no audio; returns the others, oldest first (unparseable ids first). The
    // session being recorded (`running`) is left alone: its open chunk is not a crash's
    // leftover.
    QList<ManualSession> sweepAndFindUnfinished(const std::optional<QString>& runningId = std::nullopt,
                                                const UnfinishedChunk::Finisher& finisher = {}) const;

    static QString sessionId(double now);
};

} // namespace vt
