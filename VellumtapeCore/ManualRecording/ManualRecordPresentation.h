#pragma once

#include "VellumtapeCore/Live/LiveTranscriberStatus.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vt {

// What the manual-recording window shows for a state of its model: texts, what is shown
// and enabled by phase, the footer's status and buttons, the level meter's bars, the
// jump to a time and the window's own links. No widgets here.
struct ManualRecordPresentation {
    static constexpr double countdownFrom = 300;
    static constexpr int meterBars = 5;

    // The privacy page (on this desktop: the sound settings) an error text points at.
    enum class PrivacyPane { systemAudio, microphone };

    struct Badge {
        enum class Tone { accent, warning };
        QString text;
        Tone tone = Tone::accent;
        bool operator==(const Badge&) const = default;
    };

    struct FooterStatus {
        enum class Kind { none, error, countdown };
        Kind kind = Kind::none;
        QString text;
        std::optional<PrivacyPane> pane; // error only
        bool operator==(const FooterStatus&) const = default;
    };

    // The buttons of the footer's right side for a phase, left to right.
    enum class Action { start, pause, finish, resume, save, newRecording };
    struct Button {
        Action action;
        QString title;
        bool enabled = true;
        bool returnKey = false; // the default-action key
        bool operator==(const Button&) const = default;
    };

    // While a recording is on but the recorder records nothing (`recorderProblem`, the
    // model's), the caption says so and why.
    static QString headerCaption(ManualRecordModel::Phase phase, const std::optional<QString>& recorderProblem = std::nullopt);
    // `recorderStopped`: the recorder records nothing now, so nothing is transcribed either.
    static std::optional<Badge> liveBadge(const LiveTranscriberStatus& status, bool recorderStopped = false);
    static QString emptyTranscriptText(const LiveTranscriberStatus& status);
    // "/ 3:00:00"
    static QString limitText();

    // By phase.
    static bool timeIsPrimary(ManualRecordModel::Phase phase);
    static bool showsBadgeAndMeter(ManualRecordModel::Phase phase);
    static double meterOpacity(ManualRecordModel::Phase phase);
    static bool uploadEnabled(ManualRecordModel::Phase phase);
    static bool fieldsEnabled(ManualRecordModel::Phase phase);
    // Nothing while stopping (a spinner and "정리 중…" instead).
    static QList<Button> buttons(ManualRecordModel::Phase phase, bool hasLiveContent);
    static QString stoppingText(); // "정리 중…"

    static FooterStatus footerStatus(const std::optional<QString>& error, bool isActive, double elapsed);
    static std::optional<PrivacyPane> privacyPane(const QString& text);

    // How many of the meter's bars are lit for a level of 0…1.
    static int litBars(float level);

    // The line a jump to `seconds` lands on: the latest that starts no later than half
    // a second after it or within the whole second it names (a line at 11.7 s shows
    // 00:11, so a cited [00:11] reaches it), else the first; nothing without lines.
    static std::optional<QUuid> jumpTarget(const QList<ManualRecordModel::Line>& lines, double seconds);
    // "vellumtape://t/<seconds>": the seconds; nothing for any other link.
    static std::optional<double> timestampLink(const QUrl& url);
    // Links the window hands on to the desktop: only web links.
    static bool opensExternally(const QUrl& url);
};

} // namespace vt
