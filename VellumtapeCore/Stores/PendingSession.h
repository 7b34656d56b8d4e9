#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "VellumtapeCore/Audio/ChunkTimeline.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Transcription/TranscriptionParameters.h"

#include <QList>

#include <optional>

namespace vt {

// The on-disk record of one capture on its way to a transcript, kept from the moment it
// is asked for (a rewind) or its audio is made (picked files) until it is transcribed or
// discarded, so that a restart can make its audio again, upload it again, resume polling,
// reclaim its Drive file and tidy its working folder.
struct PendingSession {
    enum class Stage { uploading, transcribing };

    QString id;                // also the record's file name (id + ".json")
    QUrl sessionDirectory;     // the capture's working folder
    QUrl audioURL;             // the capture's audio file
    QDateTime captureStart;
    QDateTime captureEnd;
    Stage stage = Stage::uploading;
    std::optional<QString> driveFileId;
    std::optional<QString> jobId;
    // The meeting notes the capture was started with, so that a capture resumed after a
    // restart shows its attendees, keywords and addresses again. Records written before
    // these were kept have none.
    QStringList attendees;
    QStringList keywords;
    std::optional<QString> eventTitle;
    QMap<QString, QString> attendeeEmails; // attendee name → e-mail
    // What the range window chose, so that a capture uploaded again after a restart is
    // transcribed as it was asked: the streams its audio was made of ("mic", "sys"), the
    // request's settings and where the capture came from (a usage origin's raw value).
    // Records written before these were kept have none.
    QStringList channels;
    std::optional<TranscriptionParameters> parameters;
    std::optional<QString> origin;
    // The stretches of the rolling buffer (or the archive behind it) the capture is made of,
    // in epoch seconds, ascending: kept from the moment the capture is asked for, so that a
    // capture whose audio was not made yet when the process ended is composed again at the
    // next start. Empty for picked files and manual recordings, and in records written
    // before they were kept.
    QList<TimeRange> selections;
    // The two clocks as they read when the stretches were chosen: the stretches lie on the
    // buffer as it was placed against this reading, so that a capture made again after the
    // wall clock stepped (or after a reboot) holds the same audio. Nothing in records
    // written before it was kept: their stretches go by the clock as it reads when made.
    std::optional<ChunkTimeline::Reading> selectionsClock;

    // The latest time a record's number may say, in seconds since 1970 (the end of the
    // year 9999); a record with a time outside 0 … this, or a number that is not finite,
    // cannot be read.
    static constexpr double latestTime = 253'402'300'800.0;

    static QString stageName(Stage stage);
    static std::optional<Stage> stageFromName(const QString& name);

    // One compact JSON object; dates as "2025-01-02T03:04:05Z" (fractions dropped),
    // URLs as absolute URL strings, absent optionals and empty notes left out.
    QByteArray encode() const;
    // Nothing for a record that is not an object, lacks a required key, has a value of
    // the wrong type, an unknown stage, a date in another form or a URL that does not parse.
    // Missing notes, channels, settings, origin, selections and their clock read as none.
    // A time or clock reading out of range makes the record unreadable.
    static std::optional<PendingSession> decode(const QByteArray& json);

    // The date form of the record: UTC to the whole second with a trailing Z.
    static QString formatDate(const QDateTime& date);
    // Internet date-time without fractions: a trailing Z or a ±hh:mm offset.
    static std::optional<QDateTime> parseDate(const QString& text);

    friend bool operator==(const PendingSession&, const PendingSession&) = default;
};

} // namespace vt
