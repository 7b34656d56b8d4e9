/*
 * Turns the model's state into what the recording window shows: captions, badges, buttons, the
 * footer and the meter. The functions keep no state and work from the values passed in, so the
 * window can call them again after each change. Two more deal with links: timestampLink() reads a
 * time out of a URL, and jumpTarget() finds the transcript line for a time.
 */
#include "VellumtapeCore/ManualRecording/ManualRecordPresentation.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vt {

using Phase = ManualRecordModel::Phase;

QString ManualRecordPresentation::headerCaption(Phase phase, const std::optional<QString>& recorderProblem) {
    // The problem replaces the caption only in recording; in paused nothing is being recorded
    // anyway, so the usual caption stands.
    if (phase == Phase::recording && recorderProblem) return QStringLiteral("녹음되지 않고 있습니다 — ") + *recorderProblem;
    switch (phase) {
    case Phase::idle: return QStringLiteral("시작 전");
    case Phase::starting: return QStringLiteral("장치를 여는 중…");
    case Phase::recording: return QStringLiteral("녹음 중");
    case Phase::paused: return QStringLiteral("중지됨 — 이어서 시작하거나 회의록을 만들 수 있습니다");
    case Phase::stopping: return QStringLiteral("정리 중…");
    case Phase::stopped: return QStringLiteral("정지됨");
    }
    return {};
}

std::optional<ManualRecordPresentation::Badge> ManualRecordPresentation::liveBadge(const LiveTranscriberStatus& status,
                                                                                bool recorderStopped) {
    using Kind = LiveTranscriberStatus::Kind;
    switch (status.kind) {
    case Kind::connecting:
    case Kind::live:
        // A stopped recorder changes only the connecting and live badges; the reconnecting and
        // failed ones are warnings already.
        if (recorderStopped) return Badge{QStringLiteral("받아쓰기 멈춤"), Badge::Tone::warning};
        return Badge{QStringLiteral("받아쓰기 중"), Badge::Tone::accent};
    // Nothing is transcribed meanwhile: the badge says so.
    case Kind::reconnecting: return Badge{QStringLiteral("받아쓰기 다시 연결 중"), Badge::Tone::warning};
    case Kind::failed: return Badge{QStringLiteral("받아쓰기 끊김"), Badge::Tone::warning};
    case Kind::stopped: break;
    }
    return std::nullopt;
}

QString ManualRecordPresentation::emptyTranscriptText(const LiveTranscriberStatus& status) {
    if (status.kind != LiveTranscriberStatus::Kind::failed) return {};
    return QStringLiteral("받아쓰기를 이어가지 못했습니다 — ") + status.message;
}

QString ManualRecordPresentation::limitText() {
    return QStringLiteral("/ ") + ManualRecordModel::format(ManualRecordModel::limitSeconds);
}

bool ManualRecordPresentation::timeIsPrimary(Phase phase) {
    return phase == Phase::recording || phase == Phase::paused || phase == Phase::stopped;
}

bool ManualRecordPresentation::showsBadgeAndMeter(Phase phase) { return phase == Phase::recording || phase == Phase::paused; }

double ManualRecordPresentation::meterOpacity(Phase phase) { return phase == Phase::recording ? 1.0 : 0.3; }

// Tied to the phases of the badge and meter, so changing that test changes this one too. It is
// true in starting and stopping as well.
bool ManualRecordPresentation::uploadEnabled(Phase phase) { return !showsBadgeAndMeter(phase); }

bool ManualRecordPresentation::fieldsEnabled(Phase phase) { return phase != Phase::stopping && phase != Phase::stopped; }

QString ManualRecordPresentation::stoppingText() { return QStringLiteral("정리 중…"); }

QList<ManualRecordPresentation::Button> ManualRecordPresentation::buttons(Phase phase, bool hasLiveContent) {
    switch (phase) {
    case Phase::idle:
    case Phase::starting: return {{Action::start, QStringLiteral("녹음 시작"), phase == Phase::idle, true}};
    case Phase::recording: return {{Action::pause, QStringLiteral("녹음 중지"), true, true}};
    case Phase::paused:
        return {{Action::finish, QStringLiteral("회의록 만들기"), true, false},
                {Action::resume, QStringLiteral("녹음 재시작"), true, true}};
    case Phase::stopping: return {};
    case Phase::stopped:
        return {{Action::save, QStringLiteral("txt로 저장…"), hasLiveContent, false},
                {Action::newRecording, QStringLiteral("새 녹음"), true, false}};
    }
    return {};
}

ManualRecordPresentation::FooterStatus ManualRecordPresentation::footerStatus(const std::optional<QString>& error,
                                                                              bool isActive, double elapsed) {
    // An error hides the countdown. The remaining time is held at 0 because elapsed can pass the
    // limit between two ticks; 10740.5 s elapsed leaves 59.5, formatted as "00:59".
    if (error) return {FooterStatus::Kind::error, *error, privacyPane(*error)};
    const double remaining = ManualRecordModel::limitSeconds - elapsed;
    if (isActive && remaining <= countdownFrom)
        return {FooterStatus::Kind::countdown,
                QStringLiteral("3시간 상한까지 ") + ManualRecordModel::format(std::max(remaining, 0.0)), std::nullopt};
    return {};
}

// Matches words inside the message, so rewording an error text can lose its pane. A text that
// names both sources gets systemAudio, because that is tested first.
std::optional<ManualRecordPresentation::PrivacyPane> ManualRecordPresentation::privacyPane(const QString& text) {
    if (text.contains(QStringLiteral("시스템 오디오"))) return PrivacyPane::systemAudio;
    if (text.contains(QStringLiteral("마이크"))) return PrivacyPane::microphone;
    return std::nullopt;
}

int ManualRecordPresentation::litBars(float level) {
    int lit = 0;
    // Compared as level * 5 ≥ i + 1, so 0.6 lights three bars despite float rounding.
    for (int i = 0; i < meterBars; ++i)
        if (double(level) * meterBars >= i + 1 - 1e-6) ++lit;
    return lit;
}

std::optional<QUuid> ManualRecordPresentation::jumpTarget(const QList<ManualRecordModel::Line>& lines, double seconds) {
    if (lines.isEmpty()) return std::nullopt;
    // Lines show their start's whole second: every line shown with the cited stamp counts.
    const double shownUntil = std::floor(std::max(seconds, 0.0)) + 1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].at <= seconds + 0.5 || lines[i].at < shownUntil) return lines[i].id;
    return lines.first().id;
}

std::optional<double> ManualRecordPresentation::timestampLink(const QUrl& url) {
    if (url.scheme() != QLatin1String("vellumtape") || url.host() != QLatin1String("t")) return std::nullopt;
    const QString path = url.path();
    const QString last = path.section(u'/', -1);
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!decimal.match(last).hasMatch()) return std::nullopt;
    return last.toDouble();
}

// Other schemes, such as file or the one timestampLink() reads, give false.
bool ManualRecordPresentation::opensExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace vt
