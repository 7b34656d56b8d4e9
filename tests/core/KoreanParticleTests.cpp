#include "VellumtapeCore/Support/KoreanParticle.h"

#include "tests/support/KoreanText.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::plain;
using Pair = KoreanParticle::Pair;

// Each word with the particles it takes, as the word is read aloud: 이/가, 을/를, 은/는, 과/와, 으로/로.
TEST(KoreanParticle, ParticlesFollowTheLastSoundAsReadAloud) {
    struct Case {
        const char* word;
        const char* particles; // subject object topic with toward
    };
    const QList<Case> cases{
        // Hangul: final consonant, none, ㄹ.
        {"회의록", "이 을 은 과 으로"},
        {"마이크", "가 를 는 와 로"},
        {"구글 드라이브", "가 를 는 와 로"},
        {"채널", "이 을 은 과 로"},
        {"김영희", "가 를 는 와 로"},
        {"박준", "이 을 은 과 으로"},
        {"한결", "이 을 은 과 로"},
        {"KDE 지갑(KWallet)", "이 을 은 과 으로"},
        // Durations and counts as the program writes them.
        {"34초", "가 를 는 와 로"},
        {"1분 5초", "가 를 는 와 로"},
        {"13분", "이 을 은 과 으로"},
        {"3시간", "이 을 은 과 으로"},
        {"2", "가 를 는 와 로"},
        {"3개", "가 를 는 와 로"},
        {"7일", "이 을 은 과 로"},
        // Latin words as Korean writes them.
        {"Tessavin", "이 을 은 과 으로"},
        {"Slack", "이 을 은 과 으로"},
        {"Google", "이 을 은 과 로"},
        {"Drive", "가 를 는 와 로"},
        {"Claude", "가 를 는 와 로"},
        {"Enter", "가 를 는 와 로"},
        {"shift", "가 를 는 와 로"},
        {"Anthropic", "이 을 은 과 으로"},
        {"nextPageToken", "이 을 은 과 으로"},
        {"gitea", "가 를 는 와 로"},
        {"app", "이 을 은 과 으로"},
        {"phone", "이 을 은 과 으로"},
        {"file", "이 을 은 과 로"},
        {"JSON", "이 을 은 과 으로"},
        // Letter by letter: no vowel, a short capital abbreviation, a lone letter.
        {"txt", "가 를 는 와 로"},
        {"tar.xz", "가 를 는 와 로"},
        {"Slack DM", "이 을 은 과 으로"},
        {"Calendar API", "가 를 는 와 로"},
        {"URL", "이 을 은 과 로"},
        {"html", "이 을 은 과 로"},
        {"n8n", "이 을 은 과 으로"},
        {"m4a", "가 를 는 와 로"},
        // Digits as Korean numbers; glued to a letter, in English.
        {"1.4.0", "이 을 은 과 으로"},
        {"v1.1.0", "이 을 은 과 으로"},
        {"v2.0", "이 을 은 과 으로"},
        {"1.3", "이 을 은 과 으로"},
        {"2.1", "이 을 은 과 로"},
        {"1.2", "가 를 는 와 로"},
        {"10", "이 을 은 과 으로"},
        {"2024", "가 를 는 와 로"},
        {"10000", "이 을 은 과 으로"},
        {"mp3", "가 를 는 와 로"},
        {"H261", "이 을 은 과 으로"},
        // Quotes, brackets and spaces at the end are not read.
        {"\"주간 회의\"", "가 를 는 와 로"},
        {"Anthropic(Claude)", "가 를 는 와 로"},
        {"“Slack”  ", "이 을 은 과 으로"},
        {"", "가 를 는 와 로"},
    };
    for (const Case& c : cases) {
        const QString word = QString::fromUtf8(c.word);
        const QStringList got{KoreanParticle::of(word, Pair::subject), KoreanParticle::of(word, Pair::object),
                              KoreanParticle::of(word, Pair::topic), KoreanParticle::of(word, Pair::with),
                              KoreanParticle::of(word, Pair::toward)};
        EXPECT_EQ(got.join(' '), QString::fromUtf8(c.particles)) << c.word;
    }
}

TEST(KoreanParticle, AttachedParticleNeverStartsALine) {
    EXPECT_EQ(plain(KoreanParticle::attach(QStringLiteral("Tessavin"), Pair::toward)), QStringLiteral("Tessavin으로"));
    EXPECT_EQ(plain(KoreanParticle::attach(QStringLiteral("\"주간 회의\""), QStringLiteral("에서"))),
              QStringLiteral("\"주간 회의\"에서"));
    // No space before the particle, and no line-break opportunity anywhere in "DM으로": the
    // line breaker finds one after "Slack " and at the end only.
    const QString text = KoreanParticle::attach(QStringLiteral("Slack DM"), Pair::toward);
    EXPECT_EQ(plain(text), QStringLiteral("Slack DM으로"));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QList<qsizetype> at;
    while (breaks.toNextBoundary() != -1) at << breaks.position();
    EXPECT_EQ(at, (QList<qsizetype>{text.indexOf(QStringLiteral("DM")), text.size()}));
}
