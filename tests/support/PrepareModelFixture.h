/*
 * Builds a PrepareModel whose services are coroutine lambdas over the fixture's own members. A
 * test sets those members, calls make or makeDrag, drives the model, then reads the counters and
 * lists the lambdas filled in. Most members are read when a loader runs, so a change between two
 * loads shows in the second; withEvents and withTranscript are read while the services are built,
 * so they must be set before make. The lambdas hold a pointer to the fixture, so a model must not
 * outlive it.
 */
#pragma once

// A range model over fake loaders that a test holds or releases, and the record of what
// it handed back; shared by the tests of the model and of its parts.

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Support/SignalWait.h"
#include "tests/support/Await.h"
#include "tests/support/FakePrepareServices.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace vt {
// In vt rather than vt::test because googletest finds PrintTo through the namespace of the
// argument's type.
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
} // namespace vt

namespace vt::test {

using Lane = PrepareModel::Lane;
using Pieces = QList<TimeRange>;

// Lets a test decide when an awaited fake answers.
class Gate : public QObject {
    Q_OBJECT
public:
    bool held = false;
    // `held` is looked at once, on entry: a call on an open gate finishes without waiting, and a
    // call on a held one stays until the next `opened`, even if a test clears `held` by hand.
    QCoro::Task<void> pass() {
        if (held) co_await nextSignal(this, &Gate::opened);
    }
    void open() {
        // Cleared before the signal, so that a pass() begun by a resumed waiter goes straight
        // through. The gate then stays open until a test sets `held` again.
        held = false;
        emit opened();
    }
signals:
    void opened();
};

class NullPlayback : public PreviewPlayback {
    Q_OBJECT
public:
    QCoro::Task<void> seek(double) override { co_return; }
    void play() override {}
    void pause() override {}
};

struct NullOutput : PreviewPlaybackFactory {
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return std::make_shared<NullPlayback>(); }
};

inline LevelTrack flatTrack(double start, int seconds, std::optional<float> level) {
    // Parentheses choose the count-and-value constructor; braces would make a list of the two
    // arguments.
    return LevelTrack(start, QList<std::optional<float>>(seconds, level));
}

inline ChunkFile chunk(const QString& name, double start, double length = 60) {
    return ChunkFile(QUrl::fromLocalFile(QStringLiteral("/buffer/") + name), start, length);
}

inline MeetingEvent event(const QString& id, const QString& title, double start, double end,
                   QList<MeetingEvent::Attendee> attendees = {}) {
    MeetingEvent e;
    e.id = id;
    e.title = title;
    e.start = start;
    e.end = end;
    e.attendees = std::move(attendees);
    return e;
}

inline QString orgMail(const QString& user) { return user + QLatin1Char('@') + Config::organisationDomain(); }

// One model with fake loaders and the record of what it handed back.
class PrepareModelFixture : public HomeTest {
protected:
    // A rewind of [T0, T0 + 600] over a buffer that reaches 30 minutes further back.
    static constexpr double T0 = 1'800'000'000;
    // The last 600 seconds of `bounds`, which spans 1800 + 600 = 2400 seconds, the count given to
    // the flat tracks below.
    TimeRange range{T0, T0 + 600};
    TimeRange bounds{T0 - 1800, T0 + 600};

    QList<Lane> lanes{{"mic", "마이크", "mic", flatTrack(T0 - 1800, 2400, 0.1f)},
                      {"sys", "스피커", "speaker.wave.2", flatTrack(T0 - 1800, 2400, 0.1f)}};
    bool holdLevels = false;
    // Held by pointer because a waiting load keeps the address of its gate while later loads grow
    // the vector.
    std::vector<std::unique_ptr<Gate>> levelGates; // one per load, in call order
    int levelLoads = 0;
    QList<TimeRange> levelBounds;
    // Shared by the fills, so one open() releases all that are waiting.
    Gate fillGate;
    QList<ChunkFile> filled;
    // Keyed by bare file name: chunk("a.m4a", …) is looked up as "a.m4a". A name with no entry is
    // answered with nullopt.
    QHash<QString, QList<float>> chunkLevels;
    MeetingEventLookup lookup = MeetingEventLookup::found({});
    TranscriptTrack transcript;
    QList<QElapsedTimer> transcriptLoads;
    std::vector<PrepareModel::Outcome> commits;
    int closes = 0;
    bool withEvents = true;
    bool withTranscript = false;
    bool composeFails = false;

    PreviewPlayer* makePlayer() {
        // A throw inside this coroutine reaches whoever awaits the task, not the code that called
        // the lambda. `composeFails` is read per composition, so a test can switch it after the
        // model is made.
        return new PreviewPlayer(
            [this](TimeRange, QStringList) -> QCoro::Task<AudioComposition> {
                if (composeFails) throw Error(QStringLiteral("오디오를 읽지 못했습니다"));
                AudioComposition c;
                c.addTrack();
                c.track(0).insert(QStringLiteral("/buffer/a.m4a"), 0, 48000, 0);
                co_return c;
            },
            std::make_shared<NullOutput>());
    }

    // The fake loaders over the fixture's lanes, chunks, events and transcript.
    std::shared_ptr<FakePrepareServices> makeServices() {
        // A lambda coroutine reaches its captures through the lambda object, so the services that
        // store it must stay alive while a load is held.
        auto loadLevels = [this](TimeRange b) -> QCoro::Task<QList<Lane>> {
            ++levelLoads;
            levelBounds.append(b);
            levelGates.push_back(std::make_unique<Gate>());
            Gate* gate = levelGates.back().get();
            // Copied at the call: clearing holdLevels later does not release this load, only
            // opening its own gate does.
            gate->held = holdLevels;
            co_await gate->pass();
            // Each load labels its lanes with its call number.
            QList<Lane> answer = lanes;
            const int call = levelLoads;
            for (Lane& lane : answer) lane.symbol = QString::number(call);
            co_return answer;
        };
        auto fillPending = [this](ChunkFile c) -> QCoro::Task<std::optional<QList<float>>> {
            // Recorded before the gate, so a test can see the request while it is held; the levels
            // are looked up after it and may be set in the meantime.
            filled.append(c);
            co_await fillGate.pass();
            const auto it = chunkLevels.find(c.url.fileName());
            if (it == chunkLevels.end()) co_return std::nullopt;
            co_return *it;
        };
        auto services = std::make_shared<FakePrepareServices>();
        services->levels = loadLevels;
        services->pending = fillPending;
        // When the flag is off, `events` keeps whatever FakePrepareServices starts with.
        if (withEvents) services->events = [this](TimeRange) -> QCoro::Task<MeetingEventLookup> { co_return lookup; };
        if (withTranscript)
            services->transcript = [this](TimeRange) -> QCoro::Task<TranscriptTrack> {
                // One running timer per load: the list's size counts the loads, and the timers
                // tell how long ago each began.
                transcriptLoads.append(QElapsedTimer());
                transcriptLoads.last().start();
                co_return transcript;
            };
        services->committed = [this](PrepareModel::Outcome o) { commits.push_back(std::move(o)); };
        services->closing = [this] { ++closes; };
        return services;
    }

    std::unique_ptr<PrepareModel> make(PrepareModel::Source source, TimeRange b, bool isSample = false,
                                       std::optional<double> earliest = std::nullopt) {
        return std::make_unique<PrepareModel>(std::move(source), b, earliest, isSample, /*forcePreview*/ false,
                                              makeServices(), Preferences::shared(), makePlayer());
    }
    std::unique_ptr<PrepareModel> makeDrag(bool isSample = false) {
        return make(PrepareModel::Source::drag(range), bounds, isSample);
    }
    // With holdLevels set, the load ends only if something opens its gate during the wait.
    // ASSERT_TRUE leaves just this helper, so after a timeout the calling test still runs on.
    void startAndLoad(PrepareModel& m) {
        m.start();
        ASSERT_TRUE(spinUntil([&] { return !m.loadingLevels(); }));
    }
    // Waits for a signalsChanged sent after this call; one sent earlier does not count. `scope` is
    // declared after `derived` and so destroyed first, which keeps the slot from writing to a dead
    // variable.
    static void flushSignals(PrepareModel& m) {
        bool derived = false;
        QObject scope; // the connection ends with this frame
        QObject::connect(&m, &PrepareModel::signalsChanged, &scope, [&] { derived = true; });
        ASSERT_TRUE(spinUntil([&] { return derived; }));
    }
    // Reads the shared preferences rather than the model, so it shows what was really stored;
    // nullopt when the key has no value.
    static std::optional<ChannelSelection> storedChannels() {
        const auto data = Preferences::shared().dataValue(QStringLiteral("capture.channels"));
        return data ? ChannelSelection::fromJson(*data) : std::nullopt;
    }
};

// Composition and transcription of an upload's preview, each released by the test.
struct PreviewRuns {
    Gate gate;
    int started = 0;
    QList<PreviewLine> answer{{"0", 3, 5, "업로드", "", PreviewLine::Kind::speech}};
    // The returned function points back at this object, which must outlive it and its runs.
    std::function<QCoro::Task<QList<PreviewLine>>(AudioComposition, TimeRange)> transcribe() {
        return [this](AudioComposition, TimeRange window) -> QCoro::Task<QList<PreviewLine>> {
            ++started;
            co_await gate.pass();
            QList<PreviewLine> lines = answer;
            // Shifts a copy, so repeated runs do not add up: with a window starting at 100, the
            // line at 3 to 5 comes back at 103 to 105.
            for (auto& l : lines) l.start += window.lower, l.end += window.lower;
            co_return lines;
        };
    }
};

// The second file begins where the first ends, at 1000, and 1000 + 1500 gives the total of 2500.
inline UploadLayout::Plan twoFiles() {
    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile("/picked/a.m4a"), 0, 1000, 0, 0}, {QUrl::fromLocalFile("/picked/b.m4a"), 1000, 1500, 0, 0}};
    plan.totalDuration = 2500;
    return plan;
}

} // namespace vt::test
