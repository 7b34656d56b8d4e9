#pragma once

// A rewound stretch of buffered audio for the range timeline: two streams of per-second
// levels with runs of speech, quiet minutes and one unrecorded stretch, preview lines over
// the speech, and calendar events; plus a range model over it with canned loaders. Shared
// by the widget tests, the window driver and the timeline benchmark.

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "tests/support/FakePrepareServices.h"

#include <QStringList>

#include <cmath>
#include <memory>

namespace vt::test {

struct TimelineFixture {
    TimeRange bounds;
    QList<PrepareModel::Lane> lanes;
    QList<PreviewLine> lines;
    QList<MeetingEvent> events;
    QList<ChunkFile> pending; // chunks still waiting for their preview transcript
    bool previews = true;     // preview text forced on for a rewind (else as the settings say)

    // `seconds` from `start` (a whole minute): a 300 s block per run of speech, a run
    // every block, about every fourth one short; one block in five has speech without
    // preview text; a 15-minute stretch without audio a little before the middle.
    static TimelineFixture make(double start, int seconds, int lineCount, int eventCount) {
        static const QStringList sentences{
            QStringLiteral("이번 분기 목표를 다시 정리해 보겠습니다."),
            QStringLiteral("네, 지난주에 말씀드린 일정대로 진행하고 있습니다."),
            QStringLiteral("디자인 시안은 금요일까지 공유드리고, 개발 쪽 검토는 다음 주 월요일 오전에 같이 보면 좋겠습니다."),
            QStringLiteral("그 부분은 제가 확인해 볼게요."),
            QStringLiteral("고객 인터뷰에서 나온 이야기 중에 가격 정책 관련 의견이 꽤 많았는데, 그걸 먼저 짚고 넘어가죠."),
            QStringLiteral("좋습니다."),
            QStringLiteral("배포는 화요일 저녁으로 잡고, 문제가 생기면 바로 되돌리는 걸로 하죠."),
            QStringLiteral("회의록은 제가 정리해서 올리겠습니다."),
        };
        TimelineFixture f;
        f.bounds = {start, start + seconds};
        const int gapStart = int(seconds * 0.45) / 60 * 60;
        const int gapEnd = gapStart + 900;
        QList<std::optional<float>> mic(seconds, 0.004f), sys(seconds, 0.003f);
        for (int s = gapStart; s < std::min(gapEnd, seconds); ++s) mic[s] = sys[s] = std::nullopt;
        int run = 0;
        int made = 0;
        for (int block = 0; block * 300 < seconds; ++block) {
            const int from = block * 300 + 20;
            if (from >= gapStart - 300 && from < gapEnd) continue;
            const int length = run % 4 == 1 ? 40 : 120 + (run % 3) * 40;
            const int to = std::min(from + length, seconds - 1);
            for (int s = from; s < to; ++s) {
                const float level = 0.05f + 0.25f * float(std::abs(std::sin(double(s) * 0.7)));
                if (run % 2 == 0) mic[s] = level;
                else sys[s] = level;
            }
            if (run % 5 != 3)
                for (int t = from + 1; t + 6 < to && made < lineCount; t += 8, ++made) {
                    PreviewLine l;
                    l.id = QStringLiteral("line-%1").arg(made);
                    l.start = start + t;
                    l.end = l.start + 6;
                    l.stream = run % 2 == 0 ? QStringLiteral("mic") : QStringLiteral("sys");
                    if (made % 37 == 36) l.kind = PreviewLine::Kind::undeciphered;
                    else l.text = sentences[made % sentences.size()];
                    f.lines.append(l);
                }
            ++run;
        }
        f.lanes = {{QStringLiteral("mic"), QStringLiteral("마이크"), QStringLiteral("mic"), LevelTrack(start, mic)},
                   {QStringLiteral("sys"), QStringLiteral("스피커"), QStringLiteral("speaker.wave.2"),
                    LevelTrack(start, sys)}};
        static const QStringList colors{"#7986cb", "#33b679", "#f6bf26", "#e67c73", "#8e24aa"};
        for (int k = 0; k < eventCount; ++k) {
            MeetingEvent e;
            e.id = QStringLiteral("event-%1").arg(k);
            e.title = k % 3 == 0 ? QStringLiteral("주간 제품 회의") : k % 3 == 1 ? QStringLiteral("디자인 리뷰")
                                                                              : QStringLiteral("1:1 면담");
            e.start = start + double(k) * seconds / std::max(eventCount, 1) + 60;
            e.end = e.start + (k % 2 == 0 ? 1800 : 900);
            e.colorHex = colors[k % colors.size()];
            f.events.append(e);
        }
        return f;
    }

    // Playback that plays nothing audible but counts as loaded, so the clock runs on.
    struct QuietPlayback : PreviewPlayback {
        QCoro::Task<void> seek(double) override { co_return; }
        void play() override {}
        void pause() override {}
    };
    struct QuietOutput : PreviewPlaybackFactory {
        std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return std::make_shared<QuietPlayback>(); }
    };

    // The same levels as picked files laid out from 0: one lane per file.
    TimelineFixture asUpload() const {
        TimelineFixture f;
        f.bounds = {0, bounds.length()};
        for (qsizetype k = 0; k < lanes.size(); ++k)
            f.lanes.append({QStringLiteral("file-%1").arg(k + 1), QStringLiteral("파일 %1").arg(k + 1),
                            QStringLiteral("waveform"), LevelTrack(0, lanes[k].track.levels)});
        return f;
    }

    // A range model over the fixture (a rewound stretch, or picked files for a fixture from
    // `asUpload`), with preview text on for a rewind; the caller starts it.
    PrepareModel* model(TimeRange selection, std::function<void(PrepareModel::Outcome)> commit = [](PrepareModel::Outcome) {},
                        std::function<void()> onClose = [] {}) const {
        const TimelineFixture copy = *this;
        const bool upload = bounds.lower == 0;
        auto loadLevels = [copy](TimeRange) -> QCoro::Task<QList<PrepareModel::Lane>> { co_return copy.lanes; };
        auto fill = [](ChunkFile) -> QCoro::Task<std::optional<QList<float>>> { co_return std::nullopt; };
        auto loadEvents = [copy](TimeRange) -> QCoro::Task<MeetingEventLookup> {
            co_return MeetingEventLookup::found(copy.events);
        };
        auto loadTranscript = [copy](TimeRange) -> QCoro::Task<TranscriptTrack> {
            co_return TranscriptTrack{copy.lines, copy.pending};
        };
        auto* player = new PreviewPlayer(
            [](TimeRange, QStringList) -> QCoro::Task<AudioComposition> { co_return AudioComposition(); },
            std::make_shared<QuietOutput>());
        const PrepareModel::Source source = upload ? PrepareModel::Source::upload({{}, bounds.upper, 0})
                                                   : PrepareModel::Source::drag(selection);
        auto services = std::make_shared<FakePrepareServices>();
        services->levels = loadLevels;
        services->pending = fill;
        if (!(upload && events.isEmpty())) services->events = loadEvents;
        if (!upload) services->transcript = loadTranscript;
        services->committed = std::move(commit);
        services->closing = std::move(onClose);
        services->email = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return new PrepareModel(source, bounds, std::nullopt, false, !upload && previews, std::move(services),
                                Preferences::shared(), player);
    }
};

} // namespace vt::test
