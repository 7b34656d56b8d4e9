/*
 * Follows a transcript from the words of a service reply to the pieces of audio that remain after
 * lines are deleted. TranscriptBuilder turns words into speaker turns. TranscriptEdit then groups
 * deleted lines, turns the groups into padded cuts, derives the kept ranges from the cuts and
 * shifts times to match the shortened audio. Tables of small cases pin each step separately, and a
 * final test runs the whole chain on a recorded reply served by a fake server. Line ids are made
 * anew on every build, so turns are compared without them.
 */
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"
#include "VellumtapeCore/Transcription/TranscriptEdit.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/support/Await.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;
using vt::test::FakeTranscriptionServer;

namespace {

// The parameters are ordered for the tables below; ScribeWord itself takes the text first, then
// the times, the type and the speaker.
ScribeWord item(const QString& type, const QString& text, std::optional<double> start = std::nullopt,
                std::optional<double> end = std::nullopt, std::optional<QString> speaker = std::nullopt) {
    return ScribeWord{text, start, end, type, speaker};
}
ScribeWord w(const QString& text, std::optional<double> start, std::optional<double> end,
             std::optional<QString> speaker = QStringLiteral("speaker_0")) {
    return item("word", text, start, end, speaker);
}
ScribeWord sp(const QString& text = QStringLiteral(" ")) { return item("spacing", text); }

// An utterance without its id. The ids differ from run to run, so expected values can be written
// down only in this form.
struct Turn {
    QString speaker;
    double start;
    double end;
    QString text;
    friend bool operator==(const Turn&, const Turn&) = default;
    // Lets a failed comparison print the turns in readable form.
    friend std::ostream& operator<<(std::ostream& os, const Turn& t) {
        return os << t.speaker.toStdString() << " " << t.start << "-" << t.end << " '" << t.text.toStdString() << "'";
    }
};

std::vector<Turn> turns(const QList<Utterance>& us) {
    std::vector<Turn> out;
    for (const auto& u : us) out.push_back({u.speakerId, u.start, u.end, u.text});
    return out;
}

std::vector<Turn> build(const QList<ScribeWord>& words) { return turns(TranscriptBuilder::utterances({QString(), words})); }

// Only the times and the id matter in the edit tests, so speaker and text are fixed.
Utterance line(double start, double end) { return Utterance{QUuid::createUuid(), "speaker_0", start, end, "x"}; }

} // namespace

TEST(TranscriptBuilder, GroupsWordsIntoTurns) {
    struct Case {
        const char* name;
        QList<ScribeWord> words;
        std::vector<Turn> expected;
    };
    // The pause is the start of a word minus the end of the word before it: 3 − 1 = 2.0 keeps the
    // turn together and 3.01 − 1 = 2.01 splits it. In the overlap case the turn ends at 4.5, the
    // end of its last word, even though the first word runs to 5. The dropped blank turn still
    // separates "a" from "b", although both have the same speaker and the pause between them is
    // exactly 2.0. The music item's speaker and its end at 9 affect neither the split nor the
    // times.
    const QList<Case> cases = {
        {"no word items, only spacing", {sp(), sp("  ")}, {}},
        {"a pause of exactly 2.0 s does not split",
         {w("a", 0, 1), sp(), w("b", 3, 4)},
         {{"speaker_0", 0, 4, "a b"}}},
        {"a pause of 2.01 s does",
         {w("a", 0, 1), sp(), w("b", 3.01, 4)},
         {{"speaker_0", 0, 1, "a"}, {"speaker_0", 3.01, 4, "b"}}},
        {"overlapping words never split on time",
         {w("a", 0, 5), w("b", 1, 2), w("c", 4, 4.5)},
         {{"speaker_0", 0, 4.5, "abc"}}},
        {"a word without start takes the last end; a first one starts at 0",
         {w("a", std::nullopt, 0.5), sp(), w("b", 9, 10), sp(), w("c", std::nullopt, 11)},
         {{"speaker_0", 0, 0.5, "a"}, {"speaker_0", 9, 11, "b c"}}},
        {"a word without end ends at its own start",
         {w("a", 1, std::nullopt), sp(), w("b", 2, std::nullopt)},
         {{"speaker_0", 1, 2, "a b"}}},
        {"unlabelled words are speaker_0 and join labelled ones",
         {w("a", 0, 1, std::nullopt), sp(), w("b", 1, 2)},
         {{"speaker_0", 0, 2, "a b"}}},
        {"spacing before a speaker change stays with the earlier turn and is trimmed",
         {w("a", 0, 1), sp(" \n"), w("b", 1.5, 2, "speaker_1")},
         {{"speaker_0", 0, 1, "a"}, {"speaker_1", 1.5, 2, "b"}}},
        {"a turn that trims to nothing is dropped and its time is not used",
         {w("a", 0, 1), w(" ", 1, 3, "speaker_1"), w("b", 3, 4)},
         {{"speaker_0", 0, 1, "a"}, {"speaker_0", 3, 4, "b"}}},
        {"other item types leave no trace",
         {w("a", 0, 1), item("audio_event", "(music)", 1, 9, "speaker_1"), sp(), w("b", 2, 3)},
         {{"speaker_0", 0, 3, "a b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build(c.words), c.expected);
    }
}

TEST(TranscriptBuilder, SpeakerIdsInOrderOfFirstAppearanceAndFreshIds) {
    // speaker_1 speaks first and again last, so the result shows both the order of first
    // appearance and that a repeated speaker is listed once.
    const ScribeResponse reply{"", {w("a", 0, 1, "speaker_1"), w("b", 1, 2, "speaker_0"), w("c", 2, 3, "speaker_1")}};
    const auto first = TranscriptBuilder::utterances(reply);
    EXPECT_EQ(TranscriptBuilder::speakerIds(first), QStringList({"speaker_1", "speaker_0"}));
    EXPECT_TRUE(TranscriptBuilder::speakerIds({}).isEmpty());
    const auto second = TranscriptBuilder::utterances(reply);
    ASSERT_EQ(first.size(), 3);
    // Building twice from the same reply gives new ids, so sets of deleted ids belong to one
    // particular build and cannot be carried over to another.
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_NE(first[0].id, first[1].id);
}

TEST(TranscriptEdit, GroupsAndRestoring) {
    QList<Utterance> us;
    for (int i = 0; i < 6; ++i) us.append(line(i * 10, i * 10 + 5));
    EXPECT_TRUE(TranscriptEdit::excludedGroups(us, {}).isEmpty());
    // An id that matches no line forms no group.
    EXPECT_TRUE(TranscriptEdit::excludedGroups({}, {us[0].id}).isEmpty());

    const QSet<QUuid> deleted{us[2].id, us[3].id, us[5].id};
    const auto groups = TranscriptEdit::excludedGroups(us, deleted);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0], (TranscriptEdit::ExcludedGroup{us[2].id, 2, 4, 20, 35}));
    EXPECT_EQ(groups[0].count(), 2);
    EXPECT_EQ(groups[1], (TranscriptEdit::ExcludedGroup{us[5].id, 5, 6, 50, 55}));

    const QUuid stranger = QUuid::createUuid();
    const auto restored = TranscriptEdit::restoring(deleted + QSet<QUuid>{stranger}, groups[0], us);
    // Only the ids of the group's lines are taken out. An id that belongs to none of the lines
    // stays in the set.
    EXPECT_EQ(restored, (QSet<QUuid>{us[5].id, stranger}));
    // A group with an empty row range restores nothing, whatever id it carries.
    EXPECT_EQ(TranscriptEdit::restoring(deleted, {us[0].id, 3, 3, 0, 0}, us), deleted);
    EXPECT_EQ(TranscriptEdit::restoring(deleted, {us[5].id, 5, 9, 0, 0}, us), (QSet<QUuid>{us[2].id, us[3].id}));
    // Deleting the same lines again gives an equal group.
    EXPECT_EQ(TranscriptEdit::excludedGroups(us, restored + QSet<QUuid>{us[2].id, us[3].id})[0], groups[0]);
}

TEST(TranscriptEdit, CutsArePaddedHeldOffKeptNeighboursAndBounded) {
    struct Case {
        const char* name;
        QList<std::pair<double, double>> lines;
        QList<int> deleted;
        double duration;
        QList<TimeRange> cuts;
    };
    // A cut reaches 0.15 s beyond the deleted lines on both sides, but never into a kept
    // neighbour, below 0 or past a known duration. For the line from 10.05 to 20.0 the padding
    // would give 9.9 to 20.15, and its neighbours hold it to 10.0 to 20.1. In the covered case the
    // neighbours push the start to 6 and the end to 2.5, so nothing is left to cut. A duration of
    // 0 means it is unknown, not that the audio is empty.
    const QList<Case> cases = {
        {"nothing deleted", {{0, 1}, {2, 3}}, {}, 10, {}},
        {"a first line at 0.1 is cut from 0", {{0.1, 1}, {2, 3}}, {0}, 10, {{0, 1.15}}},
        {"kept neighbours limit the padding", {{5, 10.0}, {10.05, 20.0}, {20.1, 25}}, {1}, 30, {{10.0, 20.1}}},
        {"every line deleted: one cut within the duration", {{0.5, 4}, {5, 9.95}}, {0, 1}, 10, {{0.35, 10}}},
        {"no duration leaves the end unbounded", {{0.5, 4}}, {0}, 0, {{0.35, 4.15}}},
        {"neighbours covering the line leave no cut", {{0, 6}, {2, 3}, {2.5, 9}}, {1}, 10, {}},
        {"two groups", {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, {1, 3}, 7.1, {{1.85, 3.15}, {5.85, 7.1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Utterance> us;
        for (const auto& [s, e] : c.lines) us.append(line(s, e));
        QSet<QUuid> deleted;
        for (int i : c.deleted) deleted.insert(us[i].id);
        const auto cuts = TranscriptEdit::cutRanges(us, deleted, c.duration);
        // Asserted rather than expected, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(cuts.size(), c.cuts.size());
        for (qsizetype i = 0; i < cuts.size(); ++i) {
            // The padding arithmetic is not exact in binary floating point, hence the tolerance.
            EXPECT_NEAR(cuts[i].lower, c.cuts[i].lower, 1e-9);
            EXPECT_NEAR(cuts[i].upper, c.cuts[i].upper, 1e-9);
        }
    }
}

TEST(TranscriptEdit, KeptRanges) {
    using R = QList<TimeRange>;
    struct Case {
        const char* name;
        double duration;
        R cuts;
        R kept;
    };
    // The kept pieces are what the cuts leave of 0 to the duration. Cuts may be unsorted, overlap
    // or run past the end: {5, 8} and {2, 3} in 10 s leave 0 to 2, 3 to 5 and 8 to 10. Empty
    // pieces are left out, and a duration of zero or NaN gives no pieces at all.
    const QList<Case> cases = {
        {"no cuts", 10, {}, {{0, 10}}},
        {"no duration", 0, {}, {}},
        {"not a number", NAN, {{1, 2}}, {}},
        {"cuts out of order", 10, {{5, 8}, {2, 3}}, {{0, 2}, {3, 5}, {8, 10}}},
        {"a cut at the start", 10, {{0, 4}}, {{4, 10}}},
        {"a cut to the end leaves no empty piece", 10, {{6, 10}}, {{0, 6}}},
        {"overlapping cuts act as one", 10, {{2, 5}, {4, 7}}, {{0, 2}, {7, 10}}},
        {"a cut past the duration", 10, {{8, 12}, {11, 13}}, {{0, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptEdit::keptRanges(c.duration, c.cuts), c.kept);
    }
}

TEST(TranscriptEdit, ShiftedSubtractsTheUnionOfTheCutsBehind) {
    struct Case {
        double t;
        QList<TimeRange> cuts;
        double expected;
    };
    // For 12 s, the cuts 2 to 3 and 5 to 8 take away 1 + 3, which leaves 8. For 8 s, the cuts 2 to
    // 5 and 4 to 7 together cover 2 to 7, so 5 s are taken away and not 6. Neither the order of
    // the cuts nor repeated ones change the result. A time that is NaN becomes 0.
    const QList<Case> cases = {
        {12, {{2, 3}, {5, 8}}, 8},
        {6, {{2, 3}, {5, 8}}, 5}, // inside the second cut
        {1, {{2, 3}, {5, 8}}, 1},
        {8, {{2, 5}, {4, 7}}, 3}, // overlapping cuts count once, as in the trimmed audio
        {8, {{4, 7}, {2, 5}, {2, 5}}, 3},
        {8, {{2, 4}, {4, 7}}, 3}, // touching
        {1, {{0, 1}, {0, 1}}, 0},
        {0.5, {{0, 0.5}}, 0},
        {NAN, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_DOUBLE_EQ(TranscriptEdit::shifted(c.t, c.cuts), c.expected);
    }
    // Non-overlapping cuts: the same as subtracting each cut's length.
    EXPECT_DOUBLE_EQ(TranscriptEdit::shifted(20, {{1, 2}, {3, 5}, {10, 14}}), 13);
}

// The status reply of a finished job, served by the fake workflow server, becomes the
// session's lines; deleting two of them gives the cuts of the trimmed audio.
TEST(TranscriptFixture, StatusReplyBecomesUtterancesAndDeletionsBecomeCuts) {
    QFile fixture(QStringLiteral(VT_TEST_SOURCE_DIR "/fakes/fixtures/transcription-status-done.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    FakeTranscriptionServer server;
    // The first reply says the job is still running, so the client has to ask again before it gets
    // the result.
    server.scriptJob("job-fixture", {FakeTranscriptionServer::Reply::running(),
                                     FakeTranscriptionServer::Reply::http(200, fixture.readAll())});
    TranscriptionClient::Timing timing;
    double now = 0;
    timing.now = [&] { return now; };
    // Sleeping only moves the fake clock forward. The polling sees time pass as it would in use,
    // while the test itself does not wait.
    timing.sleep = [&](double s, CancelToken) -> QCoro::Task<void> {
        now += s;
        co_return;
    };
    // The temporary client lives until the end of this full expression, so the poll has to be
    // awaited here. A task kept for later would outlive the client it runs on.
    const ScribeResponse reply = vt::test::await(TranscriptionClient(server.baseUrl(), timing).poll("job-fixture"));

    const QList<Utterance> us = TranscriptBuilder::utterances(reply);
    // The two speaker_1 turns are apart because 5.5 − 3.1 = 2.4 s is more than the 2.0 s pause
    // that a turn may contain.
    EXPECT_EQ(turns(us), (std::vector<Turn>{{"speaker_0", 0.0, 1.4, "안녕하세요 여러분."},
                                            {"speaker_1", 2.0, 3.1, "네, 반갑습니다."},
                                            {"speaker_1", 5.5, 6.6, "그럼 시작하죠."},
                                            {"speaker_0", 8.0, 11.3, "좋아요. 다음 안건"}}));
    EXPECT_EQ(TranscriptBuilder::speakerIds(us), QStringList({"speaker_0", "speaker_1"}));

    const QSet<QUuid> deleted{us[1].id, us[2].id};
    const auto groups = TranscriptEdit::excludedGroups(us, deleted);
    EXPECT_EQ(groups, (QList<TranscriptEdit::ExcludedGroup>{{us[1].id, 1, 3, 2.0, 6.6}}));
    const auto cuts = TranscriptEdit::cutRanges(us, deleted, 12.0);
    ASSERT_EQ(cuts.size(), 1);
    // Both deleted lines and the pause between them go as one cut: 2.0 − 0.15 = 1.85 and 6.6 +
    // 0.15 = 6.75. The kept neighbours end at 1.4 and start at 8.0, too far away to limit the
    // padding.
    EXPECT_DOUBLE_EQ(cuts[0].lower, 1.85);
    EXPECT_DOUBLE_EQ(cuts[0].upper, 6.75);
    const auto kept = TranscriptEdit::keptRanges(12.0, cuts);
    EXPECT_EQ(kept, (QList<TimeRange>{{0, 1.85}, {6.75, 12.0}}));
    EXPECT_DOUBLE_EQ(TranscriptEdit::shifted(us[0].end, cuts), 1.4);
    // The cut is 4.9 s long, so 8.0 becomes 3.1 and 11.3 becomes 6.4. The end of the first line
    // lies before the cut and stays at 1.4.
    EXPECT_NEAR(TranscriptEdit::shifted(us[3].start, cuts), 3.1, 1e-9);
    EXPECT_NEAR(TranscriptEdit::shifted(us[3].end, cuts), 6.4, 1e-9);

    // The last line deleted from audio shorter than its padding: the cut stops at the end.
    const auto tail = TranscriptEdit::cutRanges(us, {us[3].id}, 11.35);
    ASSERT_EQ(tail.size(), 1);
    EXPECT_DOUBLE_EQ(tail[0].lower, 7.85);
    // The padded end would be 11.3 + 0.15 = 11.45, which is beyond the audio's 11.35.
    EXPECT_DOUBLE_EQ(tail[0].upper, 11.35);
}
