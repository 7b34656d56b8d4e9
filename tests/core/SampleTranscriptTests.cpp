/*
 * Checks that the fixed sample lines become a transcription response and that TranscriptBuilder
 * turns it back into the same lines. A line has a speaker, a text, a start and an end; it is split
 * at spaces into timed words with untimed spacing between them. The last test covers the separate
 * ShotTranscriptLines tables.
 */
#include "VellumtapeCore/Onboarding/SampleTranscript.h"
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"

#include <gtest/gtest.h>

using namespace vt;

TEST(SampleTranscript, ResponseHasTheWordsAndSpacingOfTheFourLines) {
    const ScribeResponse& r = SampleTranscript::response();
    // Same address both times: the response is kept and handed out by reference, not rebuilt for
    // each call.
    EXPECT_EQ(&r, &SampleTranscript::response());
    int words = 0, spacing = 0;
    for (const ScribeWord& w : r.words) {
        if (w.type == QStringLiteral("word")) {
            ++words;
            ASSERT_TRUE(w.start && w.end);
            EXPECT_LE(*w.start, *w.end);
            EXPECT_LE(*w.end, SampleTranscript::duration);
        } else {
            EXPECT_EQ(w.type, QStringLiteral("spacing"));
            EXPECT_EQ(w.text, QStringLiteral(" "));
            EXPECT_FALSE(w.start || w.end);
            ++spacing;
        }
    }
    // Spacing stands only between words of the same line, so a line has one fewer than its words:
    // 27 words in four lines leave 27 - 4 = 23.
    EXPECT_EQ(words, 27);
    EXPECT_EQ(spacing, 23);
    EXPECT_DOUBLE_EQ(*r.words.first().start, 0.4);
    EXPECT_NEAR(*r.words.last().end, 20.369, 1e-9);

    QStringList texts;
    for (const SampleLine& l : SampleTranscript::lines()) texts << l.text;
    EXPECT_EQ(r.text, texts.join(QLatin1Char(' ')));
    EXPECT_EQ(SampleTranscript::lines(), SampleTranscriptLines::all());
    EXPECT_EQ(SampleTranscript::audioFileName(), QStringLiteral("sample.m4a"));
}

TEST(SampleTranscript, ResponseAssemblesIntoFourAlternatingUtterances) {
    const QList<Utterance> u = TranscriptBuilder::utterances(SampleTranscript::response());
    ASSERT_EQ(u.size(), 4);
    for (qsizetype i = 0; i < u.size(); ++i) {
        const SampleLine& l = SampleTranscript::lines()[i];
        EXPECT_EQ(u[i].speakerId, i % 2 == 0 ? QStringLiteral("speaker_0") : QStringLiteral("speaker_1"));
        EXPECT_EQ(u[i].text, l.text);
        EXPECT_NEAR(u[i].start, l.start, 1e-9);
        EXPECT_NEAR(u[i].end, l.end, 1e-9);
    }
}

TEST(SampleTranscript, WordsShareTheirLineInProportionToTheirLength) {
    // "가나 다" over 0…3 s: the two-syllable word takes two thirds, in characters not bytes.
    const ScribeResponse r = SampleTranscript::responseFrom({{QStringLiteral("speaker_0"), QStringLiteral("가나  다"), 0, 3}});
    // The doubled space gives a single spacing entry and takes no time: three syllables share 3 s,
    // so the first word runs from 0 to 2 and the second from 2 to 3.
    ASSERT_EQ(r.words.size(), 3);
    EXPECT_DOUBLE_EQ(*r.words[0].end, 2);
    EXPECT_EQ(r.words[1].type, QStringLiteral("spacing"));
    EXPECT_DOUBLE_EQ(*r.words[2].start, 2);
    EXPECT_DOUBLE_EQ(*r.words[2].end, 3);
}

TEST(SampleTranscript, ShotMeetingTables) {
    EXPECT_EQ(ShotTranscriptLines::all().size(), 5);
    // Asserted so that the speaker loop cannot pass by running over an empty list.
    ASSERT_EQ(ShotTranscriptLines::preview().size(), 5);
    for (const SampleLine& l : ShotTranscriptLines::preview()) EXPECT_EQ(l.speaker, QStringLiteral("speaker_0"));
    const SpeakerDraft& d = ShotTranscriptLines::speakerDraft();
    EXPECT_EQ(d.participants, (QStringList{QStringLiteral("정가온"), QStringLiteral("류새봄")}));
    EXPECT_TRUE(d.evidence.value(QStringLiteral("speaker_0")).contains(QStringLiteral("\"배포는 금요일 오전으로 잡고 갑시다\" 처럼")));
}
