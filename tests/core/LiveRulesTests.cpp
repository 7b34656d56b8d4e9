/*
 * Covers the rules around live transcription that need no connection: which key terms are sent,
 * how much chat history fits a budget, how the summary instructions are stored, and how summary
 * text is split into blocks and time links. Most cases call a function with fixed input and
 * compare the whole result. The instruction tests share one preferences object and therefore
 * reload it before each test.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Live/ChatContextBudget.h"
#include "VellumtapeCore/Live/LiveSummaryPrompt.h"
#include "VellumtapeCore/Live/RealtimeKeyterms.h"
#include "VellumtapeCore/ManualRecording/SummaryBlock.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace vt;

namespace {

// Counts from 1, so the number in the last kept term equals the number of terms kept.
QStringList numbered(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i) out.append(QStringLiteral("용어%1").arg(i));
    return out;
}

} // namespace

TEST(RealtimeKeyterms, AttendeesThenTheirShortFormsThenKeywordsTrimmedUniqueAndShort) {
    // The short form 철수 comes from dropping the first character of 김철수, while Alice yields none.
    // 철수님 differs from it and stays. The padded keyword is trimmed, the blank one dropped, and 20
    // characters are kept where 21 are not.
    const QStringList terms = RealtimeKeyterms::clamp({QStringLiteral("김철수"), QStringLiteral("Alice")},
                                                      {QStringLiteral("철수님"), QStringLiteral("  결제 화면 "),
                                                       QString(21, u'가'), QString(20, u'나'), QStringLiteral("   ")});
    EXPECT_EQ(terms, (QStringList{QStringLiteral("김철수"), QStringLiteral("Alice"), QStringLiteral("철수"),
                                  QStringLiteral("철수님"), QStringLiteral("결제 화면"), QString(20, u'나')}));
    const QStringList many = RealtimeKeyterms::clamp({}, numbered(60));
    // The limit keeps the front of the list, so attendees, which come first, would be the last to
    // be cut.
    ASSERT_EQ(many.size(), 50);
    EXPECT_EQ(many.last(), QStringLiteral("용어50"));
}

TEST(ChatContextBudget, TakesTheNewestThatFitAndStopsAtTheFirstThatDoesNot) {
    const QList<QString> history{QString(10, u'a'), QString(30, u'b'), QString(20, u'c')};
    const std::function<QString(const QString&)> text = [](const QString& s) { return s; };
    // The fixed text of 60 leaves 40. The newest entry takes 20, the next needs 30 and ends the
    // search, so the oldest is left out although its 10 would fit.
    EXPECT_EQ(ChatContextBudget::trim(history, text, QString(60, u't'), 100), QList<QString>{QString(20, u'c')});
    // Now 60 are left, exactly 20 + 30 + 10, and the entries come back in their original order,
    // not newest first.
    EXPECT_EQ(ChatContextBudget::trim(history, text, QString(40, u't'), 100), history);
    EXPECT_TRUE(ChatContextBudget::trim(history, text, QString(101, u't'), 100).isEmpty());
    EXPECT_EQ(ChatContextBudget::trim(QList<QString>{QString(), QString()}, text, QString(100, u't'), 100).size(), 2)
        << "empty texts fit while the budget is not negative";
}

struct LiveSummaryPromptTest : vt::test::HomeTest {
    // The preferences object is shared between tests, so values set by an earlier one must not
    // remain in it.
    void SetUp() override { Preferences::shared().reload(); }
};

TEST_F(LiveSummaryPromptTest, TheDefaultTextIsTheWholeTemplate) {
    // Counts UTF-8 bytes, not characters. Together with the line count this notices a lost or
    // altered part of the template, so an intended edit has to change both numbers.
    EXPECT_EQ(LiveSummaryPrompt::defaultInstructions.toUtf8().size(), 1527);
    EXPECT_EQ(LiveSummaryPrompt::defaultInstructions.count(u'\n'), 19);
    EXPECT_TRUE(LiveSummaryPrompt::missingPlaceholders(LiveSummaryPrompt::defaultInstructions).isEmpty());
}

TEST_F(LiveSummaryPromptTest, StoringBlankOrDefaultTextRemovesTheKeyOtherTextIsKeptAsTyped) {
    Preferences& prefs = Preferences::shared();
    EXPECT_EQ(LiveSummaryPrompt::instructions(prefs), LiveSummaryPrompt::defaultInstructions);
    EXPECT_FALSE(LiveSummaryPrompt::isCustomized(prefs));

    // Writes the key directly, past setInstructions(), which would have removed it. Blank text
    // then reads as the default, but the text still counts as customized because the key exists.
    prefs.set(LiveSummaryPrompt::defaultsKey, QStringLiteral("  \n "));
    EXPECT_EQ(LiveSummaryPrompt::instructions(prefs), LiveSummaryPrompt::defaultInstructions);
    EXPECT_TRUE(LiveSummaryPrompt::isCustomized(prefs));

    LiveSummaryPrompt::setInstructions(QStringLiteral("  내 지시 {question}\n"), prefs);
    EXPECT_EQ(LiveSummaryPrompt::instructions(prefs), QStringLiteral("  내 지시 {question}\n"));
    // The added line break does not make it a text of its own; it is still recognized as the
    // default and the key goes.
    LiveSummaryPrompt::setInstructions(LiveSummaryPrompt::defaultInstructions + u'\n', prefs);
    EXPECT_FALSE(LiveSummaryPrompt::isCustomized(prefs));
    // Stores a real text first, so that there is a key for the empty text to remove.
    LiveSummaryPrompt::setInstructions(QStringLiteral("x"), prefs);
    LiveSummaryPrompt::setInstructions(QString(), prefs);
    EXPECT_FALSE(LiveSummaryPrompt::isCustomized(prefs));
}

TEST_F(LiveSummaryPromptTest, MissingPlaceholdersComeInTheirOwnOrder) {
    QString lacking = LiveSummaryPrompt::defaultInstructions;
    lacking.remove(QStringLiteral("{history}"));
    EXPECT_EQ(LiveSummaryPrompt::missingPlaceholders(lacking), QStringList{QStringLiteral("{history}")});
    EXPECT_EQ(LiveSummaryPrompt::missingPlaceholders(QString()), LiveSummaryPrompt::placeholders);
}

TEST(SummaryBlock, HeadingsBodiesAndMerging) {
    using B = SummaryBlock;
    // One character apart, these two show the longest first line still taken as a heading: 40 is
    // one, 41 becomes part of the body.
    const QString forty(40, u'가');
    const QString fortyOne(41, u'가');
    // A list item is never made a heading here, and a heading directly followed by another gets an
    // empty body. In the last case one paragraph joins the heading before it, while the next
    // stands alone without a heading, even though it is short.
    const struct {
        QString text;
        QList<B> blocks;
    } cases[] = {
        {QStringLiteral("**요약**\n\n결제 화면을 고칩니다 [03:12]"),
         {B{QStringLiteral("요약"), QStringLiteral("결제 화면을 고칩니다 [03:12]")}}},
        {QStringLiteral("결정 사항\n- 하나\n- 둘"), {B{QStringLiteral("결정 사항"), QStringLiteral("- 하나\n- 둘")}}},
        {QStringLiteral("- 하나\n- 둘"), {B{std::nullopt, QStringLiteral("- 하나\n- 둘")}}},
        {forty + QStringLiteral("\n본문"), {B{forty, QStringLiteral("본문")}}},
        {fortyOne + QStringLiteral("\n본문"), {B{std::nullopt, fortyOne + QStringLiteral("\n본문")}}},
        {QStringLiteral("## 안건\n\n**다음**\n내용"), {B{QStringLiteral("안건"), QString()}, B{QStringLiteral("다음"), QStringLiteral("내용")}}},
        {QStringLiteral("앞 **굵게** 뒤\n본문"), {B{QStringLiteral("앞 굵게 뒤"), QStringLiteral("본문")}}},
        {QStringLiteral(" \n\t "), {}},
        {QStringLiteral("**요약**\r\n\r\n한 문장\r\n\r\n\r\n끝"),
         {B{QStringLiteral("요약"), QStringLiteral("한 문장")}, B{std::nullopt, QStringLiteral("끝")}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SummaryBlock::parse(c.text), c.blocks) << c.text.toStdString();
}

TEST(TimestampLinks, StampsBecomeLinksToSecondsAndNothingElseIsMarkup) {
    // Hours, minutes and seconds add up as 3600 + 120 + 3 = 3723. Seconds above 59 are accepted,
    // so [1:75] is 60 + 75 = 135. Three digits in front, a single digit for the seconds or missing
    // square brackets leave plain text.
    const struct {
        QString stamp;
        std::optional<qint64> seconds;
    } stamps[] = {{QStringLiteral("[0:05]"), 5},          {QStringLiteral("[59:59]"), 3599},
                  {QStringLiteral("[1:02:03]"), 3723},    {QStringLiteral("[12:34:56]"), 45296},
                  {QStringLiteral("[01:23]"), 83},        {QStringLiteral("[1:75]"), 135},
                  {QStringLiteral("[123:45]"), std::nullopt}, {QStringLiteral("[1:2]"), std::nullopt},
                  {QStringLiteral("(12:34)"), std::nullopt},  {QStringLiteral("12:34"), std::nullopt}};
    for (const auto& s : stamps) {
        const auto runs = TimestampLinks::runs(QStringLiteral("앞 ") + s.stamp + QStringLiteral(" 뒤"));
        QString joined;
        std::optional<qint64> found;
        for (const auto& r : runs) {
            joined += r.text;
            if (r.seconds) found = r.seconds;
        }
        // Joining the runs must give back the input, whether or not the stamp was recognized.
        EXPECT_EQ(joined, QStringLiteral("앞 ") + s.stamp + QStringLiteral(" 뒤")) << "no text lost or doubled";
        EXPECT_EQ(found, s.seconds) << s.stamp.toStdString();
    }
    const QString html = TimestampLinks::html(
        QStringLiteral("<a href=\"file:///etc\">x</a> & <b>[03:12]</b>"), QStringLiteral("#2563eb"));
    // Everything around the stamp is escaped, so the tags in the input show as text, and the one
    // real link is made from [03:12], 3 × 60 + 12 = 192 seconds.
    EXPECT_EQ(html, QStringLiteral("&lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt; &amp; &lt;b&gt;"
                                   "<a href=\"vellumtape://t/192\" style=\"color:#2563eb; text-decoration:none\">[03:12]</a>"
                                   "&lt;/b&gt;"));
}
