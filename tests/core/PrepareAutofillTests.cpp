/*
 * Drives the attendee and keyword filling of the prepare step from two sources, calendar lookups
 * and the people directory. The first test goes through the whole model, from the own chip to the
 * committed notes; the others build PrepareAutofill directly on a selection, the fixture's
 * services and the shared preferences. Calendar answers come from the fixture's `lookup`, so each
 * test sets it before the load that should see it. Directory people are saved to the cache file
 * before the service over it is attached.
 */
#include "VellumtapeCore/Prepare/PrepareAutofill.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "tests/support/PrepareModelFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace vt;
using namespace vt::test;

namespace {

class PrepareAutofillTest : public PrepareModelFixture {};

} // namespace

TEST_F(PrepareAutofillTest, CalendarAutofillFromTheOwnChipToLeavingTheEvent) {
    // The directory knows the user ("나민수") and C by address only.
    const QList<DirectoryEntry> people{{"나민수", orgMail("me"), "U1"}, {"최지은", orgMail("c"), "U3"}};
    DirectoryCache cache{home->appSupport() + "/directory.json"};
    cache.save(people, QDateTime::currentDateTimeUtc());
    DirectoryService directory(cache, QUrl("http://127.0.0.1:9/none"));

    // Four attendees go in and three come out. The first has the first flag set and is left out,
    // the two without a name are named from the directory by address, and the last flag marks the
    // user. The event ends at T0 + 300, which the later move of the selection relies on.
    const MeetingEvent meeting = event("ev1", "주간 회의", T0 - 60, T0 + 300,
                                       {{QString("김거절"), orgMail("a"), true, false},
                                        {QString("박보라"), orgMail("b"), false, false},
                                        {std::nullopt, orgMail("c"), false, false},
                                        {std::nullopt, orgMail("me"), false, true}});
    lookup = MeetingEventLookup::found({meeting});
    // Levels stay loading until the gate is opened near the end, so the filling is checked without
    // waiting for them.
    holdLevels = true;
    auto m = makeDrag();
    // Set before the directory is attached, since the own entry is found by this address. It is
    // built from "ME" while the directory holds "me", so letter case must not matter.
    fakeServices(*m).email = []() -> QCoro::Task<std::optional<QString>> { co_return orgMail("ME"); };
    m->attachDirectory(directory);
    ASSERT_TRUE(spinUntil([&] { return m->selfEntry().has_value(); }));
    EXPECT_EQ(m->attendees(), (QStringList{"나민수"})); // the own chip

    m->start();
    ASSERT_TRUE(spinUntil([&] { return !m->events().isEmpty(); }));
    // The own chip alone does not count as the user's choice: the event fills the field.
    EXPECT_EQ(m->attendees(), (QStringList{"박보라", "최지은", "나민수"}));
    EXPECT_EQ(m->keywords(), (QStringList{"주간 회의"}));
    ASSERT_TRUE(m->autofill());
    EXPECT_EQ(m->autofill()->eventID, "ev1");
    EXPECT_EQ(m->autofill()->attendees, (QStringList{"박보라", "최지은", "나민수"}));
    EXPECT_EQ(m->attendeeEmails().value("박보라"), orgMail("b"));
    EXPECT_EQ(m->attendeeEmails().value("나민수"), orgMail("me"));

    // A typed keyword; then the selection leaves the event.
    m->setKeywords({"주간 회의", "로드맵"});
    // The new range starts at T0 + 400, after the event's end at T0 + 300, so no event matches.
    // Attendees fall back to the own chip, but the keywords, edited by hand since the fill, stay
    // whole, event title included.
    m->apply({0, 0}, false, {{T0 + 400, T0 + 600}});
    EXPECT_EQ(m->attendees(), (QStringList{"나민수"}));
    EXPECT_EQ(m->keywords(), (QStringList{"주간 회의", "로드맵"}));
    EXPECT_FALSE(m->autofill());
    EXPECT_FALSE(m->autofillEvent());

    // Back on the event: attendees refill, the user's keywords stay.
    m->apply({0, 0}, false, {range});
    EXPECT_EQ(m->attendees(), (QStringList{"박보라", "최지은", "나민수"}));
    EXPECT_EQ(m->keywords(), (QStringList{"주간 회의", "로드맵"}));
    levelGates[0]->open();
    ASSERT_TRUE(spinUntil([&] { return !m->loadingLevels(); }));
    m->begin();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.front().notes.eventTitle, QStringLiteral("주간 회의"));
    EXPECT_EQ(commits.front().notes.emails.size(), 3);
}

TEST_F(PrepareAutofillTest, CalendarLookupsSetTheFlags) {
    PrepareSelection selection(range, bounds, range.upper);
    PrepareAutofill autofill(selection, makeServices(), Preferences::shared(), /*isSample*/ false);
    auto* m = &autofill;
    // Swaps the calendar's next answer, then waits for the reload. The result is empty once
    // finish() has been called.
    auto reload = [&](MeetingEventLookup l) {
        lookup = std::move(l);
        return await(m->reloadEvents());
    };
    const auto ev = event("e", "(제목 없음)", T0, T0 + 100, {{QString("가"), orgMail("ga"), false, false}});
    EXPECT_EQ(reload(MeetingEventLookup::found({ev}))->kind, MeetingEventLookup::Kind::events);
    EXPECT_EQ(m->attendees(), (QStringList{"가"}));
    EXPECT_TRUE(m->keywords().isEmpty());
    reload(MeetingEventLookup::of(MeetingEventLookup::Kind::apiDisabled));
    EXPECT_TRUE(m->calendarAPIDisabled());
    // A lookup that is merely unavailable changes nothing: the flag from the lookup before it and
    // the one event loaded first both remain.
    reload(MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable));
    EXPECT_TRUE(m->calendarAPIDisabled());
    EXPECT_EQ(m->events().size(), 1);
    reload(MeetingEventLookup::of(MeetingEventLookup::Kind::needsReauth));
    EXPECT_TRUE(m->calendarNeedsReauth());
    EXPECT_FALSE(m->calendarAPIDisabled());
    // After finish() an answer is dropped: the reload yields nothing and the reauth flag keeps its
    // value.
    m->finish();
    EXPECT_FALSE(reload(MeetingEventLookup::found({})));
    EXPECT_TRUE(m->calendarNeedsReauth());
}

TEST_F(PrepareAutofillTest, SuggestionsAndPeople) {
    RecentNames recent({{"김철수", orgMail("cs")}, {"김영희", orgMail("yh")}, {"박민", orgMail("pm")}});
    PrepareAutofill::saveRecentNames(Preferences::shared(), recent);
    PrepareSelection selection(range, bounds, range.upper);
    const auto services = makeServices();
    PrepareAutofill autofill(selection, services, Preferences::shared(), /*isSample*/ false);
    auto* m = &autofill;
    DirectoryCache cache{home->appSupport() + "/directory.json"};
    cache.save({{"김철수", orgMail("cs"), "U1"}, {"김민재", orgMail("mj"), "U2"}}, QDateTime::currentDateTimeUtc());
    DirectoryService directory(cache, QUrl("http://127.0.0.1:9/none"));
    services->email = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    m->attachDirectory(directory);

    m->setAttendeeDraft("김");
    QStringList names;
    for (const auto& e : m->directorySuggestions()) names << e.name;
    EXPECT_EQ(names, (QStringList{"김철수", "김민재"}));
    names.clear();
    for (const auto& e : m->attendeeSuggestions()) names << e.name;
    EXPECT_EQ(names, (QStringList{"김영희"})); // 김철수 is offered once, by the directory

    m->setAttendees({"김철수"});
    m->setAttendeeEmails({{"김철수", "old@elsewhere"}});
    // Picking a name already chosen adds no second chip; it replaces the old address with the
    // directory's and clears the draft "김".
    m->pickDirectoryEntry({"김철수", orgMail("cs"), "U1"});
    EXPECT_EQ(m->attendees(), (QStringList{"김철수"}));
    EXPECT_EQ(m->attendeeEmails().value("김철수"), orgMail("cs"));
    EXPECT_TRUE(m->attendeeDraft().isEmpty());
    names.clear();
    for (const auto& e : m->attendeeSuggestions()) names << e.name;
    EXPECT_EQ(names, (QStringList{"김영희", "박민"})); // empty draft: recent people not chosen

    // One of three counts: the empty keyword and the bracketed one are not eligible.
    m->setKeywords({"좋은 말", "", "[괄호]"});
    EXPECT_EQ(m->eligibleKeywordCount(), 1);
    // B has no address and is dropped, while the repeated A is kept twice, in order.
    const auto people = PrepareAutofill::linkedPeople({"A", "B", "A"}, {{"A", "a@x"}});
    EXPECT_EQ(people, (QList<RecentNames::Person>{{"A", "a@x"}, {"A", "a@x"}}));
}
