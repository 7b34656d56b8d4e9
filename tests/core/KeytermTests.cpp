/*
 * Checks how names and keywords become the hint terms of a transcription, and how those terms are
 * cut down when the server rejects them. Terms are trimmed, filtered for eligibility, joined by
 * given-name forms and capped by keytermsFor; the threshold and language come from Preferences.
 * After a failure, classify reads the server's text together with the terms that were sent, and
 * retryKeyterms works out the list for the next try. Throughout, an empty optional means that no
 * terms are sent, which is kept apart from an empty list.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Transcription/ChipInput.h"
#include "VellumtapeCore/Transcription/Keyterm.h"
#include "VellumtapeCore/Transcription/NameVariants.h"
#include "VellumtapeCore/Transcription/TranscriptionDefaults.h"
#include "VellumtapeCore/Transcription/TranscriptionFailure.h"
#include "VellumtapeCore/Transcription/TranscriptionParameters.h"
#include "tests/support/KoreanText.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace vt;

TEST(Keyterm, Eligibility) {
    struct Case {
        QString term;
        bool eligible;
    };
    // The limits are tested from both sides: 50 characters pass and 51 fail, five words pass and
    // six fail. Spaces at the ends do not count, and angle, square or curly brackets and
    // backslashes rule a term out.
    const QList<Case> cases = {
        {"  회의록  ", true},
        {QString(50, QChar('a')), true},
        {QString(51, QChar('a')), false},
        {QString(50, QChar(0xAC00)), true},
        // 50 letters with combining marks are 50 characters.
        {QString("e\u0301").repeated(50), true},
        {QString("e\u0301").repeated(51), false},
        {"a b c d e", true},
        {"a b c d e f", false},
        {"가\u3000나\u3000다\u3000라\u3000마\u3000바", false}, // five ideographic spaces
        {"a\u00A0b", true},
        {"<팀>", false},
        {"C:\\Users\\kim", false},
        {"[초안]", false},
        {"{x}", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        EXPECT_EQ(Keyterm::isEligible(c.term), c.eligible);
    }
}

TEST(Keyterm, ListFromAttendeesAndKeywords) {
    using L = std::optional<QStringList>;
    // The order is attendees, then their given-name forms, then keywords. "김철수" adds two forms and
    // "Jane Doe" none, "[초안]" falls out for its brackets and the second "로드맵" as a repeat.
    EXPECT_EQ(TranscriptionParameters::keytermsFor({"김철수", "Jane Doe"}, {"로드맵", "[초안]", "로드맵"}),
              L({"김철수", "Jane Doe", "철수", "철수님", "로드맵"}));
    EXPECT_EQ(TranscriptionParameters::keytermsFor({"김철수", "철수"}, {}), L({"김철수", "철수", "철수님"}));
    // Repeats are found after trimming but with regard to case: " api " equals "api", while "API"
    // stays beside it.
    EXPECT_EQ(TranscriptionParameters::keytermsFor({}, {"API", "api", " api "}), L({"API", "api"}));
    EXPECT_EQ(TranscriptionParameters::keytermsFor({}, {}), std::nullopt);
    EXPECT_EQ(TranscriptionParameters::keytermsFor({"<x>"}, {"", "  "}), std::nullopt);

    QStringList many;
    // The digit keeps these names from being three Hangul syllables, so they add no given-name
    // forms. The first 40 of the 45 fill the list and the keyword, which comes last, falls off.
    for (int i = 0; i < 45; ++i) many << QStringLiteral("사람%1").arg(i);
    const L capped = TranscriptionParameters::keytermsFor(many, {"키워드"});
    ASSERT_TRUE(capped);
    EXPECT_EQ(*capped, many.mid(0, 40));
    // Repeats and ineligible candidates do not count towards the 40.
    QStringList noisy{"[a]", "사람0", "사람0"};
    // The 39 names added here include "사람0" again, so 39 different terms come before the keyword,
    // which takes the 40th place. Counting a repeat or "[a]" would push it out.
    noisy += many.mid(0, 39);
    EXPECT_EQ(TranscriptionParameters::keytermsFor(noisy, {"키워드"})->last(), "키워드");
}

TEST(NameVariants, GivenNameForms) {
    // For a name of three Hangul syllables the first is taken as the family name; the other two
    // are given alone and with 님.
    EXPECT_EQ(NameVariants::variants("김철수"), QStringList({"철수", "철수님"}));
    EXPECT_EQ(NameVariants::variants(" 김철수 "), QStringList({"철수", "철수님"}));
    // No forms come from names of four or two syllables, Latin or mixed names, or a first syllable
    // spelled as separate jamo.
    for (const QString& name : {QStringLiteral("남궁민수"), QStringLiteral("철수"), QStringLiteral("Kim"),
                               QStringLiteral("김a수"), QStringLiteral("\u1100\u1161철수")})
        EXPECT_TRUE(NameVariants::variants(name).isEmpty()) << name.toStdString();
    // Both full names yield "철수", which is already in the input, and "철수님", which is returned
    // once. Only new forms come back, not the names themselves.
    EXPECT_EQ(NameVariants::expand({"김철수", "이철수", "철수"}), QStringList{"철수님"});
    EXPECT_TRUE(NameVariants::expand({}).isEmpty());
}

TEST(ChipInput, SplitsAtCommasAndLineBreaks) {
    EXPECT_EQ(ChipInput::chips("a, b,,c\n b"), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(ChipInput::chips(",\n ,").isEmpty());
    EXPECT_EQ(ChipInput::chips("김철수，이영희"), QStringList({"김철수，이영희"}));
    // A carriage return with a line feed leaves no empty chip, and U+2028 counts as a line break.
    // The semicolon and the ideographic comma do not split.
    EXPECT_EQ(ChipInput::chips("a\r\nb\u2028c;d、e"), QStringList({"a", "b", "c;d、e"}));
    EXPECT_EQ(ChipInput::chips("A,a"), QStringList({"A", "a"}));
}

class TranscriptionDefaultsTest : public vt::test::HomeTest {};

TEST_F(TranscriptionDefaultsTest, ThresholdAndLanguageFromThePreferences) {
    auto& prefs = Preferences::shared();
    // Has to come before the first set(), as it checks what is returned with nothing stored.
    EXPECT_EQ(TranscriptionDefaults::diarizationThreshold(prefs), std::nullopt);
    EXPECT_EQ(TranscriptionDefaults::languageCode(prefs), std::nullopt);
    struct Case {
        QVariant stored;
        std::optional<double> threshold;
    };
    // Zero, negative numbers and text that is no number count as not set. Numeric text is
    // converted, and 2 passes unchanged, so there is no cap at 1.
    for (const auto& c : QList<Case>{{0, std::nullopt}, {-1, std::nullopt}, {"abc", std::nullopt}, {0.35, 0.35},
                                     {"0.5", 0.5}, {2, 2.0}}) {
        prefs.set(TranscriptionDefaults::diarizationThresholdKey, c.stored);
        EXPECT_EQ(TranscriptionDefaults::diarizationThreshold(prefs), c.threshold) << c.stored.toString().toStdString();
    }
    struct Lang {
        QVariant stored;
        std::optional<QString> code;
    };
    // The code is trimmed and a blank one counts as not set; a stored number is read as its text.
    for (const auto& c : QList<Lang>{{" ko ", "ko"}, {"", std::nullopt}, {"  ", std::nullopt}, {7, "7"}}) {
        prefs.set(TranscriptionDefaults::languageCodeKey, c.stored);
        EXPECT_EQ(TranscriptionDefaults::languageCode(prefs), c.code) << c.stored.toString().toStdString();
    }

    // The loops above leave their last values, 2 and 7, in the shared preferences, so both keys
    // are set again. standard() takes no argument and must find these values there.
    prefs.set(TranscriptionDefaults::diarizationThresholdKey, 0.4);
    prefs.set(TranscriptionDefaults::languageCodeKey, "en");
    const auto standard = TranscriptionParameters::standard();
    EXPECT_EQ(standard, (TranscriptionParameters{std::nullopt, 0.4, "en"}));
    const auto made = TranscriptionParameters::make({"김철수"}, {}, prefs);
    // With its terms removed, made equals standard, so the attendees changed nothing else.
    // replacingKeyterms returns a new value, which is why made can be used again below.
    EXPECT_EQ(made.replacingKeyterms(std::nullopt), standard);
    EXPECT_EQ(made.replacingKeyterms(QStringList{"x"}).keyterms, QStringList{"x"});
}

TEST(TranscriptionFailure, ClassifiesKeywordRejections) {
    using F = TranscriptionFailure;
    const std::optional<QStringList> sent = QStringList{"a", "b{", "a", "c<"};
    // The word "keyword" is found in any case and anywhere in the text. Without it, as in "key
    // word" or an empty text, the failure is of the other kind and keeps the text.
    for (const QString& text : {QStringLiteral("invalid keyword"), QStringLiteral("Keyword too long"),
                               QStringLiteral("KEYWORDS rejected")}) {
        EXPECT_TRUE(F::classify(text, sent).isParameterRejection()) << text.toStdString();
    }
    for (const QString& text : {QStringLiteral("키워드 오류"), QString(), QStringLiteral("key word")}) {
        EXPECT_EQ(F::classify(text, sent), F::other(text));
        EXPECT_FALSE(F::classify(text, sent).isParameterRejection());
    }

    // The server's text names no term, so the blame comes from checking the sent ones: "b{" and
    // "c<" hold barred characters.
    const F blamed = F::classify("Invalid keyword", sent);
    EXPECT_EQ(blamed, F::rejectedKeyterms({"b{", "c<"}));
    // Only blamed terms are taken out. The list is not otherwise tidied, so "a" stays twice.
    EXPECT_EQ(blamed.retryKeyterms(sent), QStringList({"a", "a"}));
    EXPECT_EQ(vt::test::plain(blamed.message()),
              "전사 서버가 키워드를 거부했습니다 — 「b{」 「c<」에 쓸 수 없는 문자가 있습니다. 그 용어를 빼고 다시 시도합니다.");

    const std::optional<QStringList> twice = QStringList{"[x]", "ok", "[x]"};
    const F repeated = F::classify("keyword", twice);
    EXPECT_EQ(repeated, F::rejectedKeyterms({"[x]", "[x]"}));
    EXPECT_EQ(repeated.retryKeyterms(twice), QStringList{"ok"});

    // When every term is blamed, the retry gets an empty optional and not an empty list.
    const std::optional<QStringList> allBad = QStringList{"<a>", "\\b"};
    EXPECT_EQ(F::classify("keyword", allBad).retryKeyterms(allBad), std::nullopt);

    // Both terms are well formed, so none can be blamed and the retry drops the whole list. The
    // same kind results when no list was sent.
    const F unknown = F::classify("bad keyword", QStringList{"좋은", "용어"});
    EXPECT_EQ(unknown, F::rejectedKeytermsUnknown());
    EXPECT_EQ(unknown.retryKeyterms(QStringList{"좋은", "용어"}), std::nullopt);
    EXPECT_EQ(unknown.message(), "전사 서버가 키워드를 거부했습니다. 어느 용어인지 알 수 없어 용어 힌트 없이 다시 시도합니다 — "
                                 "이름 받아쓰기가 조금 부정확할 수 있습니다.");
    EXPECT_EQ(F::classify("keyword", std::nullopt), F::rejectedKeytermsUnknown());

    const F other = F::classify("Quota Exceeded", sent);
    EXPECT_EQ(other.message(), "전사 실패: Quota Exceeded");
    // A failure that is not about keywords hands the list back as it was: absent, empty or full.
    EXPECT_EQ(other.retryKeyterms(std::nullopt), std::nullopt);
    EXPECT_EQ(other.retryKeyterms(QStringList{}), QStringList{});
    EXPECT_EQ(other.retryKeyterms(sent), sent);
}
