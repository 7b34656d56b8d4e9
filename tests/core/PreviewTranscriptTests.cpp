/*
 * Checks PreviewTranscript's rules with tables of input and expected result: which recognized text
 * counts as speech, how segments become timed lines, whether a line is backed by detected speech,
 * which speech got no text, and which part of a long range is shown. These functions get all they
 * need as arguments, so the table tests share no state and can run in any order. The last test
 * reads the on/off switch through the shared Preferences, set up by HomeTest, and depends on the
 * order of its own steps.
 */
#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace vt;

using Span = PreviewTranscript::Span;

TEST(PreviewTranscript, IsSpeech) {
    struct Case {
        QString text;
        bool speech;
    };
    // Some phrases are refused only as the whole text, so "감사합니다." fails but "감사합니다 여러분" passes.
    // Others, such as "구독", are refused wherever they occur, even inside "구독자".
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"...!?", false},
        {"7", true},
        {"안녕하세요", true},
        {"hello", true},
        {"[음악]", false},
        {"(웃음) 네 그래요", false},
        {"{x}", false},
        {"【자막】", false},
        {"（박수）", false},
        {"「말」", false},
        {"『책』", false},
        {"그래요 [웃음]", true},       // a bracket later on is fine
        {" [음악]", true},              // the first character is the blank: callers trim first
        {"감사합니다.", false},
        {"감사합니다 여러분", true},
        {"네!", false},
        {"네 알겠습니다", true},
        {"음", false},
        {"아", false},
        {"끝", false},
        {"끝까지", true},
        {"구독과 좋아요", false},
        {"시청해 주셔서", false},
        {"시 청", false},               // blanks go before the search
        {"구.독", false},               // so does punctuation
        {"구독자", false},              // inside a longer word
        {"아.", false},
        {"아아", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PreviewTranscript::isSpeech(c.text), c.speech) << c.text.toStdString();

    // Decomposed Hangul (jamo) compares as its composed form.
    const QString decomposed = QStringLiteral("감사합니다").normalized(QString::NormalizationForm_D);
    // Makes sure the two forms really differ; if they were equal, the next check would prove
    // nothing about composing.
    ASSERT_NE(decomposed, QStringLiteral("감사합니다"));
    EXPECT_FALSE(PreviewTranscript::isSpeech(decomposed));
    EXPECT_FALSE(PreviewTranscript::isSpeech(QStringLiteral("구독").normalized(QString::NormalizationForm_D) + "해요"));
}

TEST(PreviewTranscript, LinesFromSegments) {
    // Times count from the base of 100, so 0–2 becomes 100–102. "네" is dropped as no speech and
    // 5–4 because it ends before it starts, while the zero-length 6–6 stays.
    const QList<PreviewTranscript::Segment> segments{
        {0, 2, "  반갑습니다 \n"}, {2, 3, "네"}, {3, 5, "오늘 회의를 시작합니다."},
        {5, 4, "거꾸로 된 구간"}, {6, 6, "순간"}};
    const auto lines = PreviewTranscript::lines(segments, 100);
    using K = PreviewLine::Kind;
    // Ids number the kept lines, not the segments: the third segment gets "1".
    const QList<PreviewLine> expected{{"0", 100, 102, "반갑습니다", "", K::speech},
                                      {"1", 103, 105, "오늘 회의를 시작합니다.", "", K::speech},
                                      {"2", 106, 106, "순간", "", K::speech}};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(PreviewTranscript::lines({}, 0).isEmpty());
}

TEST(PreviewTranscript, SpeechDuration) {
    // The reversed span 3–2.5 adds nothing instead of taking 0.5 away: 1 + 0 + 2 = 3.
    EXPECT_EQ(PreviewTranscript::speechDuration({{0, 1}, {3, 2.5}, {4, 6}}), 3);
    EXPECT_EQ(PreviewTranscript::speechDuration({}), 0);
}

TEST(PreviewTranscript, IsGrounded) {
    struct Case {
        const char* what;
        Span line;
        QList<Span> speech;
        bool grounded;
    };
    // Each speech span is widened by 0.5 on both sides before it is measured. In the first row
    // 12.4 becomes 11.9, which covers 0.1 of the line's 2, so 0.05. A line needs a cover of at
    // least 0.2 and at most 10 uncovered; the third row covers 15.5 of 30 but leaves 14.5, so it
    // fails.
    const Case cases[] = {
        {"barely touched: cover 0.05", {10, 12}, {{12.4, 20}}, false},
        {"mostly covered: cover 0.75", {10, 12}, {{11, 20}}, true},
        {"long stray part", {0, 30}, {{0, 15}}, false},
        {"overlapping spans count once: 6.5 of 10", {10, 20}, {{10, 14}, {12, 16}}, true},
        {"order of spans does not matter", {10, 20}, {{12, 16}, {10, 14}}, true},
        {"no speech", {0, 5}, {}, false},
        {"zero length", {5, 5}, {{0, 10}}, false},
        {"exactly the minimum cover", {0, 10}, {{0.5, 1.5}}, true}, // counted 0–2: cover 0.2, stray 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PreviewTranscript::isGrounded(c.line, c.speech, 0.2, 10), c.grounded);
    }
    // Overlaps are counted once: 6.5 s of 10 is grounded at 0.65 but not at 0.66.
    EXPECT_TRUE(PreviewTranscript::isGrounded({10, 20}, {{10, 14}, {12, 16}}, 0.65, 10));
    EXPECT_FALSE(PreviewTranscript::isGrounded({10, 20}, {{10, 14}, {12, 16}}, 0.66, 10));
    // The uncovered 14.5 equals the limit, which still passes.
    EXPECT_TRUE(PreviewTranscript::isGrounded({0, 30}, {{0, 15}}, 0.5, 14.5)); // 15.5 of 30 counted
    // A zero-length line has a cover of 0, enough only when the minimum is 0 as well.
    EXPECT_TRUE(PreviewTranscript::isGrounded({5, 5}, {}, 0, 1));
}

TEST(PreviewTranscript, Undeciphered) {
    struct Case {
        const char* what;
        QList<Span> speech, transcribed;
        QList<Span> expected;
    };
    // Each transcribed span is widened by 1 on both sides and cut out of the speech; what is left
    // counts from a length of 2. In the first row 13–14 becomes 12–15, leaving 10–12 and 15–20. In
    // the second 11.5 becomes 10.5, and the remaining 0.5 is dropped.
    const Case cases[] = {
        {"gaps both sides", {{10, 20}}, {{13, 14}}, {{10, 12}, {15, 20}}},
        {"left gap too short", {{10, 20}}, {{11.5, 14}}, {{15, 20}}},
        {"no text at all", {{0, 5}}, {}, {{0, 5}}},
        {"too short to count", {{0, 1.9}}, {}, {}},
        {"exactly the minimum", {{0, 2}}, {}, {{0, 2}}},
        {"speech spans never join", {{0, 1.5}, {1.5, 3}}, {}, {}},
        {"covers sorted first, overlapping covers", {{0, 30}}, {{20, 22}, {5, 6}, {5.5, 8}}, {{0, 4}, {9, 19}, {23, 30}}},
        {"each speech span in order", {{50, 60}, {0, 10}}, {{3, 4}}, {{50, 60}, {0, 2}, {5, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PreviewTranscript::undeciphered(c.speech, c.transcribed, 1, 2), c.expected);
    }
}

TEST(PreviewTranscript, Window) {
    struct Case {
        TimeRange visible;
        double selectionStart;
        TimeRange expected;
    };
    // A range of up to 900 is shown whole. A longer one is cut to 900, starting 300 before the
    // selection and kept inside the range: 2000 gives 1700–2600, 100 would start at -200 and is
    // moved to 0, and 3500 is pulled back to 2700.
    const Case cases[] = {
        {{0, 600}, 100, {0, 600}},
        {{0, 900}, 800, {0, 900}},
        {{0, 3600}, 2000, {1700, 2600}},
        {{0, 3600}, 100, {0, 900}},
        {{0, 3600}, 3500, {2700, 3600}},
        {{1000, 1900.5}, 1500, {1000.5, 1900.5}},
    };
    for (const Case& c : cases) {
        // The selection's end lies far outside the range, so a result that depended on it would
        // miss the table.
        EXPECT_EQ(PreviewTranscript::window(c.visible, {c.selectionStart, c.selectionStart + 9999}), c.expected)
            << c.selectionStart;
    }
    EXPECT_EQ(PreviewTranscript::maxSpan, 900);
    EXPECT_EQ(PreviewTranscript::undecipheredMarker(), QStringLiteral("[미인식 발화]"));
}

class PreviewTranscriptSettingsTest : public test::HomeTest {};

TEST_F(PreviewTranscriptSettingsTest, OnUntilSwitchedOff) {
    auto& prefs = Preferences::shared();
    const QString key = QString::fromLatin1(PreviewTranscriptSettings::key);
    // Spelled out because the choice is stored under this name: with another key, a stored "off"
    // would no longer be found.
    EXPECT_EQ(key, QStringLiteral("experiment.previewTranscript"));
    EXPECT_TRUE(PreviewTranscriptSettings::isEnabled(prefs));
    prefs.set(key, false);
    EXPECT_FALSE(PreviewTranscriptSettings::isEnabled(prefs));
    prefs.set(key, true);
    EXPECT_TRUE(PreviewTranscriptSettings::isEnabled(prefs));
    // Values that are not booleans are read too: 0 and "nope" as off, "YES" as on.
    prefs.set(key, 0);
    EXPECT_FALSE(PreviewTranscriptSettings::isEnabled(prefs));
    prefs.set(key, QStringLiteral("YES"));
    EXPECT_TRUE(PreviewTranscriptSettings::isEnabled(prefs));
    prefs.set(key, QStringLiteral("nope"));
    EXPECT_FALSE(PreviewTranscriptSettings::isEnabled(prefs));
    prefs.remove(key);
    // The value just removed read as off, so this shows the return to the default.
    EXPECT_TRUE(PreviewTranscriptSettings::isEnabled(prefs));
}
