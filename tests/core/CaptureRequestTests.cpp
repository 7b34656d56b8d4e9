/*
 * Covers the decisions made before a capture starts and the texts shown for them. A
 * ChannelSelection and a list of StreamSignal values go into CaptureStart, which answers with an
 * optional StartBlocker or with a selection reduced to the channels worth sending; the blocker
 * then words its own message. The tests share constants and two small helpers but no changing
 * state, so their order does not matter.
 */
#include "VellumtapeCore/CaptureFlow/CaptureProgress.h"
#include "VellumtapeCore/Prepare/CaptureStart.h"
#include "VellumtapeCore/Prepare/ChannelSelection.h"
#include "VellumtapeCore/Prepare/StartBlocker.h"
#include "VellumtapeCore/Prepare/StreamSignal.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace vt;

namespace {
// The first flag is the microphone, the second the system audio.
const ChannelSelection both{true, true};
const ChannelSelection micOnly{true, false};
const ChannelSelection sysOnly{false, true};
const ChannelSelection none{false, false};
// Without a flag of its own a signal takes hasSignal from the ratio, so 0 makes the stream silent.
StreamSignal loud(const char* stream) { return StreamSignal(stream, 0.5); }
StreamSignal quiet(const char* stream) { return StreamSignal(stream, 0); }
} // namespace

TEST(ChannelSelection, StreamsAndJson) {
    EXPECT_EQ(both.streams(), QStringList({"mic", "sys"}));
    EXPECT_EQ(sysOnly.streams(), QStringList{"sys"});
    EXPECT_TRUE(none.streams().isEmpty());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(micOnly.isEmpty());

    EXPECT_EQ(sysOnly.toJson(), R"({"mic":false,"system":true})");
    EXPECT_EQ(ChannelSelection::fromJson(R"({"mic":false,"system":true})"), sysOnly);
    EXPECT_EQ(ChannelSelection::fromJson(both.toJson()), both);
    // Parsing is strict: both keys must be present and real booleans. A missing key, 1 or "yes"
    // gives nullopt instead of a guessed selection.
    for (const char* bad : {R"({"mic":true})", R"({"mic":1,"system":true})", R"({"mic":true,"system":"yes"})", "[]", "x"})
        EXPECT_EQ(ChannelSelection::fromJson(bad), std::nullopt) << bad;
}

TEST(StreamSignal, ClampingAndSummary) {
    EXPECT_EQ(StreamSignal("mic", 1.7).ratio, 1);
    const StreamSignal negative("mic", -0.2);
    EXPECT_EQ(negative.ratio, 0);
    EXPECT_FALSE(negative.hasSignal);
    EXPECT_TRUE(negative.isSilent());
    EXPECT_TRUE(StreamSignal("mic", 0.01).hasSignal);
    // The scan's ratio is clamped to 1, but its flag is kept: no signal despite the full ratio.
    EXPECT_EQ(StreamSignal("sys", StreamScan{1.3, false}), StreamSignal("sys", 1, false));

    struct Case {
        double ratio;
        const char* summary;
    };
    // Percentages are rounded, 0.015 to 2%, but any sound shows at least 1%; 0.004 would otherwise
    // read 0%.
    for (const auto& c : QList<Case>{{0, "소리 없음"}, {0.004, "구간의 1%에서 소리"}, {0.005, "구간의 1%에서 소리"},
                                     {0.015, "구간의 2%에서 소리"}, {0.5, "구간의 50%에서 소리"}, {1, "구간의 100%에서 소리"}})
        EXPECT_EQ(StreamSignal("mic", c.ratio).summary(), QString::fromUtf8(c.summary)) << c.ratio;
    // The ratio decides this text, so a set signal flag does not turn 0 into sound.
    EXPECT_EQ(StreamSignal("mic", 0, true).summary(), "소리 없음");
    // Audio whose levels are not read yet is not silence.
    EXPECT_EQ(StreamSignal("file", StreamScan{0, true, true}).summary(), "재는 중…");
}

TEST(StartBlocker, DurationTextAndMessages) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded first, which makes 59.5 a minute. From a minute on the leftover seconds
    // are cut, so 3599 stays at 59 minutes, and a zero minutes part is left out.
    for (const auto& c : QList<Case>{{0, "0초"}, {59.4, "59초"}, {59.5, "1분"}, {119, "1분"}, {3599, "59분"},
                                     {3600, "1시간"}, {3660, "1시간 1분"}, {5400, "1시간 30분"}, {10800, "3시간"}, {-3, "-3초"}})
        EXPECT_EQ(StartBlocker::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    const QString base = "선택한 채널이 전부 무음입니다. 마이크가 음소거되어 있거나 입력 장치가 엉뚱한 것으로 선택돼 있는지 확인하세요.";
    struct Message {
        StartBlocker blocker;
        QString text;
    };
    // 10801 s is over the limit by a second that the text drops, so it reads as 3 hours. The
    // streams given to selectedChannelsSilent are the ones to suggest, not the silent ones.
    const QList<Message> cases = {
        {StartBlocker::noChannelSelected(), "전사할 채널을 하나 이상 선택하세요."},
        {StartBlocker::tooLong(12000), "한 번에 3시간까지 전사할 수 있습니다 (3시간 20분). 나눠서 올려주세요."},
        {StartBlocker::tooLong(10801), "한 번에 3시간까지 전사할 수 있습니다 (3시간). 나눠서 올려주세요."},
        {StartBlocker::selectedChannelsSilent({}), base},
        {StartBlocker::selectedChannelsSilent({"sys"}), base + " 스피커를 체크하면 전사할 수 있습니다."},
        {StartBlocker::selectedChannelsSilent({"mic", "sys"}), base + " 마이크·스피커를 체크하면 전사할 수 있습니다."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.blocker.message(), c.text);
    // Equality compares the value inside as well as the kind of blocker.
    EXPECT_NE(StartBlocker::tooLong(1), StartBlocker::tooLong(2));
    EXPECT_NE(StartBlocker::selectedChannelsSilent({}), StartBlocker::noChannelSelected());
}

TEST(CaptureStart, Blockers) {
    // Exactly 3 hours is still allowed. Beyond that the blocker carries the duration unrounded.
    EXPECT_EQ(CaptureStart::durationBlocker(10800), std::nullopt);
    EXPECT_EQ(CaptureStart::durationBlocker(10800.5), StartBlocker::tooLong(10800.5));

    using B = std::optional<StartBlocker>;
    struct Case {
        const char* name;
        ChannelSelection channels;
        QList<StreamSignal> levels;
        B expected;
    };
    // Silence blocks only when a selected stream has an entry and no selected entry has sound;
    // with no entry nothing is known and the start goes ahead. The blocker lists unselected
    // streams with sound, repeats included.
    const QList<Case> cases = {
        {"no channel, whatever the signals", none, {loud("mic")}, StartBlocker::noChannelSelected()},
        {"no signals at all", both, {}, std::nullopt},
        {"one selected stream has sound", both, {quiet("mic"), loud("sys")}, std::nullopt},
        {"both selected and silent", both, {quiet("mic"), quiet("sys")}, StartBlocker::selectedChannelsSilent({})},
        {"mic alone silent, sys has sound", micOnly, {quiet("mic"), loud("sys")}, StartBlocker::selectedChannelsSilent({"sys"})},
        {"sys alone silent, mic has sound", sysOnly, {loud("mic"), quiet("sys")}, StartBlocker::selectedChannelsSilent({"mic"})},
        {"a stream listed twice is named twice", micOnly, {quiet("mic"), loud("sys"), loud("sys")},
         StartBlocker::selectedChannelsSilent({"sys", "sys"})},
        {"only unselected signals", micOnly, {loud("sys")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureStart::blocker(c.channels, c.levels), c.expected);
    }
    EXPECT_TRUE(CaptureStart::blocker(micOnly, {quiet("mic"), loud("sys")})->message().endsWith("스피커를 체크하면 전사할 수 있습니다."));
    EXPECT_TRUE(CaptureStart::blocker(sysOnly, {loud("mic"), quiet("sys")})->message().endsWith("마이크를 체크하면 전사할 수 있습니다."));
}

TEST(CaptureStart, DroppingSilentChannels) {
    struct Case {
        const char* name;
        ChannelSelection channels;
        QList<StreamSignal> levels;
        ChannelSelection expected;
    };
    // A silent channel goes only if another selected one without known silence remains. Otherwise
    // the selection stays as it is, and never becomes empty by dropping.
    const QList<Case> cases = {
        {"silent mic beside a sounding sys", both, {quiet("mic"), loud("sys")}, sysOnly},
        {"silent sys beside a sounding mic", both, {loud("mic"), quiet("sys")}, micOnly},
        {"both silent stay", both, {quiet("mic"), quiet("sys")}, both},
        {"a lone silent mic stays", micOnly, {quiet("mic"), loud("sys")}, micOnly},
        {"a lone silent sys stays", sysOnly, {loud("mic"), quiet("sys")}, sysOnly},
        {"no signals", both, {}, both},
        {"a stream without an entry counts as not silent", both, {quiet("mic"), loud("other")}, sysOnly},
        {"nothing selected stays so", none, {quiet("mic"), loud("sys")}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureStart::droppingSilentChannels(c.channels, c.levels), c.expected);
    }
}

TEST(CaptureProgress, Texts) {
    const CaptureProgress extracting = CaptureProgress::extracting;
    EXPECT_EQ(extracting.summary(), "녹음 구간을 잘라내는 중…");
    EXPECT_EQ(extracting.detail(), "고른 구간만 잘라내 하나의 파일로 만듭니다.");
    EXPECT_EQ(CaptureProgress(CaptureProgress::uploading).summary(), "전사 서버로 보내는 중…");
    EXPECT_EQ(CaptureProgress(CaptureProgress::uploading).detail(),
              "전사 서버가 가져갈 수 있게 내 Drive에 잠시 올립니다. 끝나면 곧바로 회수합니다.");
    // Equal values made separately must hash alike: three entries leave two.
    EXPECT_EQ((QSet<CaptureProgress>{CaptureProgress::extracting, CaptureProgress::uploading, extracting}).size(), 2);
}
