#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <array>
#include <optional>

namespace vt {

// The closed list of usage events the program reports.
enum class UsageEventKind {
    appAlive,
    transcriptionRequested,
    transcriptExported,
    speakerNamed,
    updateInstalled,
    updateFailed,
    updateDeferred,
    manualRecorded,
    liveSession,
    chatAsked,
    speakerDraftRequested,
    speakerDraftApplied,
};
inline constexpr std::array<UsageEventKind, 12> allUsageEventKinds{
    UsageEventKind::appAlive,          UsageEventKind::transcriptionRequested, UsageEventKind::transcriptExported,
    UsageEventKind::speakerNamed,      UsageEventKind::updateInstalled,        UsageEventKind::updateFailed,
    UsageEventKind::updateDeferred,    UsageEventKind::manualRecorded,         UsageEventKind::liveSession,
    UsageEventKind::chatAsked,         UsageEventKind::speakerDraftRequested,  UsageEventKind::speakerDraftApplied,
};
QString rawValue(UsageEventKind kind);

// Where a capture started; travels as the "source" attribute.
enum class CaptureOrigin { rewind, archive, upload, manual, retranscribe, unknown };
QString rawValue(CaptureOrigin origin);

// What the session window exported; travels as the "kind" attribute.
enum class ExportKind { txtTimestamped, txtPlain, audio, copyAll };
QString rawValue(ExportKind kind);

using UsageAttrs = QMap<QString, QString>;
using UsageWireRow = QMap<QString, QString>;

// One recorded usage event, as it waits in the spool and as it is sent.
struct UsageEvent {
    QString eventId;
    QString userEmail;
    QString event;
    QDateTime occurredAt;
    QString appVersion;
    std::optional<QString> jobId;
    UsageAttrs attrs;

    bool operator==(const UsageEvent& other) const;

    // The flat row of eight strings the events webhook takes.
    UsageWireRow wireRow() const;

    // The spool's form: one JSON object ("jobId" left out when absent).
    QJsonObject toJson() const;
    // nullopt when a key is missing, has another type or the date is not in the spool's form.
    static std::optional<UsageEvent> fromJson(const QJsonObject& object);

    // "2025-03-04T05:06:07Z": UTC, whole seconds (fractions are dropped).
    static QString internetDateTime(const QDateTime& t);
    // Strictly that form; nullopt for anything else.
    static std::optional<QDateTime> parseInternetDateTime(const QString& text);
};

} // namespace vt
