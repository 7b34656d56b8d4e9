#include "VellumtapeCore/StatusItem/DragGesture.h"
#include "VellumtapeCore/StatusItem/DragHudText.h"
#include "VellumtapeCore/StatusItem/StatusItemRules.h"
#include "VellumtapeCore/StatusItem/StatusMenuModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vt;
using R = StatusItemRules;

TEST(StatusItemRules, DurationTexts) {
    const std::pair<double, const char*> cases[] = {
        {0, "0초"},       {59.4, "59초"},  {59.5, "1분"},    {61, "1분 1초"},  {120, "2분"},
        {599, "9분 59초"}, {600, "10분"},  {659, "10분"},   {3599, "59분"},   {3600, "60분"},
        {3659, "60분"},    {7500, "125분"}, {10800, "180분"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(R::format(s), QString::fromUtf8(text)) << s;
}

TEST(StatusItemRules, DragDistanceToSeconds) {
    struct Case {
        double dy, requested;
        const char* text;
    };
    for (const Case& c : {Case{0, 10, "10초"}, Case{7, 26.376, "26초"}, Case{20, 81.6, "1분 22초"}, Case{50, 240, "4분"},
                          Case{75, 405, "6분 45초"}, Case{100, 600, "10분"}, Case{200, 1680, "28분"},
                          Case{400, 5280, "88분"}, Case{600, 10800, "180분"}, Case{900, 10800, "180분"}}) {
        EXPECT_NEAR(R::requestedSeconds(c.dy), c.requested, 1e-9) << c.dy;
        EXPECT_EQ(R::format(R::clampedSeconds(c.dy, 10800).value), QString::fromUtf8(c.text)) << c.dy;
    }
    // Limited to the buffer, and nothing with an empty one.
    EXPECT_EQ(R::clampedSeconds(100, 120), (R::Clamped{120, true}));
    EXPECT_EQ(R::clampedSeconds(700, 10800), (R::Clamped{10800, false}));
    EXPECT_EQ(R::clampedSeconds(100, 5), (R::Clamped{5, true}));
    EXPECT_EQ(R::clampedSeconds(100, 0).value, 0);
    EXPECT_EQ(R::clampedSeconds(20, 3600), (R::Clamped{81.6, false}));
}

TEST(StatusItemRules, LevelFromPeakAndDecay) {
    const std::tuple<float, float, int> cases[] = {
        {1.0f, 1.0f, 24}, {2.0f, 1.0f, 24}, {0.001f, 0.0f, 0}, {0.0001f, 0.0f, 0},
        {0.0316f, 0.5f, 12}, {0.0f, 0.0f, 0}, {-1.0f, 0.0f, 0}, {std::nanf(""), 0.0f, 0},
    };
    for (const auto& [peak, level, step] : cases) {
        EXPECT_NEAR(R::levelFromPeak(peak), level, 0.001) << peak;
        EXPECT_EQ(R::levelStep(R::levelFromPeak(peak)), step) << peak;
    }
    float level = 0;
    std::vector<int> steps;
    for (float report : {1.0f, 0.0f, 0.0f, 0.0f}) {
        level = R::smoothedLevel(level, report);
        steps.push_back(R::levelStep(level));
    }
    EXPECT_NEAR(level, 0.512, 1e-6);
    EXPECT_EQ(steps, (std::vector<int>{24, 19, 15, 12}));
    EXPECT_EQ(R::smoothedLevel(0.3f, 0.9f), 0.9f);
}

TEST(StatusItemRules, IconChoiceFirstMatchWins) {
    using K = RecordingState;
    struct Case {
        bool signIn, manual;
        RecordingMode mode;
        RecordingState state;
        StatusIcon icon;
    };
    const Case cases[] = {
        {true, true, RecordingMode::manualOnly, K::recording(), StatusIcon::signIn},
        {true, false, RecordingMode::always, K::error("x"), StatusIcon::signIn},
        {false, true, RecordingMode::always, K::recording(), StatusIcon::manualRecording},
        {false, true, RecordingMode::manualOnly, K::paused(), StatusIcon::manualRecording},
        {false, false, RecordingMode::manualOnly, K::paused(), StatusIcon::manualOnly},
        {false, false, RecordingMode::always, K::paused(), StatusIcon::paused},
        {false, false, RecordingMode::always, K::recording(), StatusIcon::level},
        {false, false, RecordingMode::always, K::error("마이크"), StatusIcon::error},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::iconFor({c.signIn, c.manual, c.mode, c.state}), c.icon) << int(c.icon);
    EXPECT_EQ(R::accessibilityDescription(StatusIcon::error), QStringLiteral("오류"));
    EXPECT_EQ(R::accessibilityDescription(StatusIcon::busy), QStringLiteral("전사 중"));
}

namespace {
struct GestureLog {
    DragGesture g;
    int clicks = 0, began = 0;
    std::vector<double> changed, ended;
    GestureLog() {
        QObject::connect(&g, &DragGesture::clicked, [this] { ++clicks; });
        QObject::connect(&g, &DragGesture::pressBegan, [this] { ++began; });
        QObject::connect(&g, &DragGesture::dragChanged, [this](double dy) { changed.push_back(dy); });
        QObject::connect(&g, &DragGesture::dragEnded, [this](double dy) { ended.push_back(dy); });
    }
    void run(std::initializer_list<double> moves, double releaseY, bool upwards = false) {
        g.press(100, Qt::LeftButton, Qt::NoModifier, upwards);
        for (double y : moves) g.move(y);
        g.release(releaseY);
    }
};
} // namespace

TEST(StatusItemRules, GestureClickOrDrag) {
    struct Case {
        std::initializer_list<double> moves;
        double release;
        int clicks;
        double endedDy;
        size_t changes;
        bool upwards = false;
    };
    const Case cases[] = {
        {{}, 100, 1, 0, 0},                   // a plain click
        {{106}, 106, 1, 6, 0},                // exactly 6 px is still a click
        {{106.1}, 106.1, 0, 6.1, 1},          // 6.1 px is a drag
        {{60, 40}, 40, 1, 0, 0},              // upwards counts as nothing
        {{150, 103}, 103, 0, 3, 2},           // a drag that came back stays a drag
        {{120, 200}, 200, 0, 100, 2},
        // From a panel at the bottom the same rule runs upwards.
        {{94}, 94, 1, 6, 0, true},
        {{93.9}, 93.9, 0, 6.1, 1, true},
        {{140, 160}, 160, 1, 0, 0, true},     // downwards counts as nothing
        {{50, 97}, 97, 0, 3, 2, true},
        {{80, 0}, 0, 0, 100, 2, true},
    };
    for (const Case& c : cases) {
        GestureLog log;
        log.run(c.moves, c.release, c.upwards);
        EXPECT_EQ(log.began, 1);
        EXPECT_EQ(log.clicks, c.clicks) << c.release;
        ASSERT_EQ(log.ended.size(), 1u);
        EXPECT_NEAR(log.ended[0], c.endedDy, 1e-9);
        EXPECT_EQ(log.changed.size(), c.changes) << c.release;
        EXPECT_EQ(log.g.state(), DragGesture::State::ended);
    }
    GestureLog meta;
    EXPECT_FALSE(meta.g.press(100, Qt::LeftButton, Qt::MetaModifier));
    EXPECT_EQ(meta.g.state(), DragGesture::State::failed);
    EXPECT_EQ(meta.clicks + meta.began, 0);
    for (auto [button, mods] : {std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
        GestureLog menu;
        EXPECT_FALSE(menu.g.press(100, button, mods));
        menu.g.release(300);
        EXPECT_EQ(menu.clicks, 1);
        EXPECT_TRUE(menu.ended.empty());
    }
}

// Where the panel reports only clicks, a click starts the rewind and the next click ends
// it, by the drag's own distance rule; a click back at the panel, a click on the item
// itself, Escape or another button end it with nothing. The menu comes with a right click.
TEST(StatusItemRules, GestureStartedByAClick) {
    struct Case {
        const char* what;
        std::initializer_list<double> moves;
        std::function<void(DragGesture&)> end;
        double endedDy;
        size_t changes;
        bool upwards = false;
    };
    auto clickAt = [](double y) { return [y](DragGesture& g) { EXPECT_TRUE(g.click(y)); }; };
    const Case cases[] = {
        {"clicked 100 px below", {130, 200}, clickAt(200), 100, 2},
        {"clicked without a move reported", {}, clickAt(160), 60, 0},
        {"clicked back at the panel", {150, 104}, clickAt(104), 4, 2},
        {"clicked above the item", {60}, clickAt(60), 0, 0},
        {"from a panel at the bottom", {80, 0}, clickAt(0), 100, 2, true},
        {"cancelled", {150}, [](DragGesture& g) { g.cancel(); }, 0, 1},
        {"the item pressed again", {150},
         [](DragGesture& g) { EXPECT_FALSE(g.press(100, Qt::LeftButton, Qt::NoModifier)); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GestureLog log;
        ASSERT_TRUE(log.g.beginFromClick(100, c.upwards));
        EXPECT_TRUE(log.g.isClickStarted());
        EXPECT_EQ(log.began, 1);
        // A release (the panel's click ends with one) neither ends nor opens anything.
        log.g.release(100);
        EXPECT_TRUE(log.ended.empty());
        for (double y : c.moves) log.g.move(y);
        c.end(log.g);
        ASSERT_EQ(log.ended.size(), 1u);
        EXPECT_NEAR(log.ended[0], c.endedDy, 1e-9);
        EXPECT_EQ(log.changed.size(), c.changes);
        EXPECT_EQ(log.clicks, 0) << "ending the rewind opens no menu";
        EXPECT_FALSE(log.g.isClickStarted());
        EXPECT_FALSE(log.g.click(300)) << "nothing runs any more";
    }
    // One at a time: a second start while one runs is refused.
    GestureLog twice;
    ASSERT_TRUE(twice.g.beginFromClick(100));
    EXPECT_FALSE(twice.g.beginFromClick(100));
    EXPECT_EQ(twice.began, 1);

    // The menu's own click: a right click or a Control click, the plain click left to the rewind.
    for (auto [button, mods] : {std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
        GestureLog menu;
        int menus = 0;
        QObject::connect(&menu.g, &DragGesture::menuClicked, [&] { ++menus; });
        EXPECT_FALSE(menu.g.press(100, button, mods));
        EXPECT_EQ(menus, 1);
        EXPECT_EQ(menu.clicks, 0);
    }
}

// The texts that teach the rewind name the way away from the panel: down from one at the
// top, up from one at the bottom, for the drag and for the click alike (as the HUD does).
TEST(StatusItemRules, RewindTextsFollowThePanelsEdge) {
    struct Case {
        RewindGesture gesture;
        bool upwards;
        const char* way;   // every text that names a way names this one
        const char* other; // and never this one
    };
    const Case cases[] = {
        {RewindGesture::drag, false, "아래로", "위로"},
        {RewindGesture::drag, true, "위로", "아래로"},
        {RewindGesture::click, false, "아래로 내려", "위로"},
        {RewindGesture::click, true, "위로 올려", "아래로"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gesture == RewindGesture::click ? "click" : "drag") + (c.upwards ? " up" : " down"));
        const QString way = QString::fromUtf8(c.way), other = QString::fromUtf8(c.other);
        const QString description = RewindGestures::modeDescription(c.gesture, c.upwards);
        const QString title = RewindGestures::practiceTitle(c.gesture, c.upwards);
        EXPECT_TRUE(description.contains(way)) << description.toStdString();
        EXPECT_TRUE(title.contains(way)) << title.toStdString();
        for (const QString& text : {description, title, RewindGestures::practiceSubtitle(c.gesture, c.upwards)})
            EXPECT_FALSE(text.contains(other)) << text.toStdString();
    }
    EXPECT_TRUE(RewindGestures::practiceSubtitle(RewindGesture::click, true).contains(QStringLiteral("위로")));
}

TEST(StatusItemRules, HudTexts) {
    using In = DragHudText::Inputs;
    const auto in = [](double dy, double span, std::optional<PracticeStage> stage = std::nullopt, bool signIn = false,
                       RecordingMode mode = RecordingMode::always, RewindGesture gesture = RewindGesture::drag) {
        In i;
        i.gesture = gesture;
        i.dy = dy;
        i.bufferedSpan = span;
        i.practiceStage = stage;
        i.signInRequired = signIn;
        i.mode = mode;
        return i;
    };
    struct Case {
        In in;
        const char* title;
        const char* subtitle;
    };
    const Case cases[] = {
        {in(100, 120), "⏱ 2분 전부터 ~ 현재", "버퍼 최대치입니다 · 놓으면 구간을 확인합니다"},
        {in(100, 3600), "⏱ 10분 전부터 ~ 현재", "놓으면 구간을 확인합니다"},
        {in(700, 10800), "⏱ 180분 전부터 ~ 현재", "놓으면 구간을 확인합니다"},
        {in(100, 5), "⏱ 5초 전부터 ~ 현재", "버퍼 최대치입니다 · 놓으면 구간을 확인합니다"},
        {in(100, 0), "버퍼 비어 있음", "아직 녹음된 내용이 없습니다"},
        {in(100, 600, std::nullopt, true), "로그인 필요", "메뉴에서 Google 계정으로 로그인하세요"},
        {in(100, 600, std::nullopt, false, RecordingMode::manualOnly), "상시 녹음이 꺼져 있습니다",
         "메뉴의 수동 녹음으로 시작하세요"},
        {in(100, 5, PracticeStage::beforeSample, true), "⏱ 10초 전부터 ~ 현재",
         "튜토리얼 · 실제로 회의록을 만들지 않습니다"},
        {in(100, 0, PracticeStage::placingIcon), "⏱ 10초 전부터 ~ 현재", "튜토리얼 · 아이콘이 있는 곳을 확인하세요"},
        // A rewind begun by a click ends with a click, not a release.
        {in(100, 3600, std::nullopt, false, RecordingMode::always, RewindGesture::click), "⏱ 10분 전부터 ~ 현재",
         "한 번 더 누르면 구간을 확인합니다"},
        {in(100, 120, std::nullopt, false, RecordingMode::always, RewindGesture::click), "⏱ 2분 전부터 ~ 현재",
         "버퍼 최대치입니다 · 한 번 더 누르면 구간을 확인합니다"},
    };
    for (const Case& c : cases) {
        const DragHudText t = DragHudText::forDrag(c.in);
        EXPECT_EQ(t.title, QString::fromUtf8(c.title));
        EXPECT_EQ(t.subtitle, QString::fromUtf8(c.subtitle));
    }
}

namespace {
QStringList titles(const QList<StatusMenuEntry>& menu) {
    QStringList out;
    for (const auto& e : menu) out << (e.separator ? QStringLiteral("---") : e.title);
    return out;
}
} // namespace

TEST(StatusItemRules, MenuLayouts) {
    StatusMenuModel::Inputs in;
    in.version = QStringLiteral("0.9.0");
    EXPECT_EQ(titles(StatusMenuModel::build(in)),
              (QStringList{"⚠️ 로그인해야 녹음이 시작됩니다", "Google 계정으로 로그인…", "---",
                           "버전 0.9.0 | 클릭하여 업데이트 확인", "설정…", "---", "vellumtape 종료"}));
    EXPECT_FALSE(StatusMenuModel::build(in)[0].enabled);

    in.signInRequired = false;
    in.state = RecordingState::recording();
    in.bufferedSpan = 10800;
    const auto recording = StatusMenuModel::build(in);
    EXPECT_EQ(titles(recording),
              (QStringList{"녹음 일시정지 (버퍼 180분)", "수동 녹음…", "---", "회의록 범위 선택…", "음성파일 직접 업로드…",
                           "---", "버전 0.9.0 | 클릭하여 업데이트 확인", "설정…", "---", "vellumtape 종료"}));
    EXPECT_EQ(recording[0].action, StatusMenuEntry::Action::togglePause);
    EXPECT_EQ(recording[0].hotKeyName, QStringLiteral("togglePause"));
    EXPECT_EQ(recording.last().keyEquivalent, QStringLiteral("q"));

    in.state = RecordingState::paused();
    in.bufferedSpan = 599;
    in.manualRecording = true;
    EXPECT_EQ(titles(StatusMenuModel::build(in)).mid(0, 2),
              (QStringList{"녹음 재개 (버퍼 9분 59초)", "수동 녹음 창 열기 (녹음 중)"}));
    in.bufferedSpan = 0;
    EXPECT_EQ(StatusMenuModel::build(in)[0].title, QStringLiteral("녹음 재개 (버퍼 0초)"));

    in.state = RecordingState::error(QStringLiteral("마이크 시작 실패: 장치 없음"));
    const auto error = StatusMenuModel::build(in);
    EXPECT_EQ(titles(error).mid(0, 2), (QStringList{"⚠️ 마이크 시작 실패: 장치 없음", "다시 시도"}));
    EXPECT_FALSE(error[0].enabled);
    EXPECT_TRUE(error[1].enabled);
    EXPECT_EQ(error[1].action, StatusMenuEntry::Action::togglePause);

    in.mode = RecordingMode::manualOnly;
    in.manualRecording = false;
    EXPECT_EQ(titles(StatusMenuModel::build(in)),
              (QStringList{"수동 녹음…", "---", "음성파일 직접 업로드…", "---", "버전 0.9.0 | 클릭하여 업데이트 확인",
                           "설정…", "---", "vellumtape 종료"}));
}

TEST(StatusItemRules, VersionItemLabels) {
    using K = UpdateMenuState::Kind;
    const auto up = [](K kind, const char* text = "", const char* deferred = "", bool loseWork = false) {
        UpdateMenuState u;
        u.kind = kind;
        u.text = QString::fromUtf8(text);
        u.deferredTag = QString::fromUtf8(deferred);
        u.restartWouldLoseWork = loseWork;
        return u;
    };
    struct Case {
        UpdateMenuState u;
        const char* label;
    };
    const Case cases[] = {
        {up(K::idle), "클릭하여 업데이트 확인"},
        {up(K::upToDate, "v1.0"), "클릭하여 업데이트 확인"},
        {up(K::checking), "확인 중…"},
        {up(K::unavailable, "망 밖"), "확인 실패 — 클릭하여 사유 보기"},
        {up(K::available, "v2.0"), "클릭하여 v2.0 설치"},
        {up(K::installing, "v2.0"), "v2.0 설치 중…"},
        {up(K::available, "v2.0", "v2.0", true), "v2.0 대기 중 — 창을 닫으면 설치합니다"},
        {up(K::available, "v2.0", "v2.0", false), "클릭하여 v2.0 설치"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusMenuModel::actionLabel(c.u), QString::fromUtf8(c.label));
    StatusMenuModel::Inputs in;
    in.version = QStringLiteral("dev");
    in.update = up(K::checking);
    EXPECT_FALSE(StatusMenuModel::build(in)[3].enabled);
    in.update = up(K::unavailable, "개발 빌드");
    const auto v = StatusMenuModel::build(in)[3];
    EXPECT_TRUE(v.enabled);
    EXPECT_TRUE(v.warningImage);
    EXPECT_EQ(v.toolTip, QStringLiteral("개발 빌드"));
    EXPECT_EQ(v.title, QStringLiteral("버전 dev | 확인 실패 — 클릭하여 사유 보기"));
}
