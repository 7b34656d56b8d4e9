/*
 * Checks the rules that choose the calendar event for a time span and turn it into attendee names,
 * addresses and keywords for a form. The tests call static functions on events built in memory, so
 * nothing is fetched and no state passes from one test to the next. The choice of event comes
 * first, then the reading of its attendees and title, and last the filling, which depends on what
 * an earlier fill wrote. The larger tests are tables whose case name is printed when a row fails.
 */
#include "VellumtapeCore/Calendar/MeetingEventRule.h"
#include "VellumtapeCore/Config/Config.h"

#include <gtest/gtest.h>

using namespace vt;
using Autofill = MeetingEventRule::Autofill;
using Filled = MeetingEventRule::Filled;

namespace {

MeetingEvent event(const char* id, double start, double end, QList<MeetingEvent::Attendee> attendees = {}, const char* title = "Weekly") {
    MeetingEvent e;
    e.id = id;
    e.title = QString::fromUtf8(title);
    e.start = start;
    e.end = end;
    e.attendees = attendees;
    return e;
}
// Takes the domain from the configuration, so the address counts as inside the organisation
// whatever domain is set there.
QString org(const char* local) { return QString::fromLatin1(local) + "@" + Config::organisationDomain(); }
MeetingEvent::Attendee person(std::optional<QString> name, QString email, bool declined = false) { return {name, email, declined, false}; }

} // namespace

TEST(MeetingEventRule, PrimaryEventByOverlap) {
    struct Case {
        const char* name;
        QList<MeetingEvent> events;
        double from, to;
        std::optional<QString> expected;
    };
    // In the first case the span 60 to 260 shares 40 with a and 200 with b. In the last, 20 to 100
    // shares 10 with x and 20 with y.
    const Case cases[] = {
        {"larger overlap wins", {event("a", 0, 100), event("b", 50, 300)}, 60, 260, "b"},
        {"tie goes to the earlier start", {event("late", 50, 150), event("early", 0, 100)}, 50, 100, "early"},
        {"complete tie goes to the first listed", {event("first", 0, 100), event("second", 0, 100)}, 0, 100, "first"},
        {"touching is no overlap", {event("before", 0, 100)}, 100, 200, std::nullopt},
        {"nothing listed", {}, 0, 100, std::nullopt},
        {"partial overlaps compared", {event("x", 0, 30), event("y", 80, 200)}, 20, 100, "y"},
    };
    for (const Case& c : cases) {
        const auto got = MeetingEventRule::primary(c.events, c.from, c.to);
        EXPECT_EQ(got ? std::optional<QString>(got->id) : std::nullopt, c.expected) << c.name;
    }
    EXPECT_EQ(MeetingEventRule::overlap(0, 10, 5, 20), 5.0);
    // Spans that lie apart give zero, not the negative distance between them.
    EXPECT_EQ(MeetingEventRule::overlap(0, 10, 20, 30), 0.0);
}

TEST(MeetingEventRule, NamesAndAddressesOfAttendees) {
    // Two entries share one address but for its case; the first listed must give the name.
    const QList<DirectoryEntry> directory{{"박서준", org("Seojun.Park"), "U1"}, {"Other Name", org("seojun.park"), "U2"},
                                          {"Outsider", "guest@partner.example", "U3"}};
    const MeetingEvent e = event("ev", 0, 100,
                                 {person("김민지", org("minji")),
                                  person(std::nullopt, org("SEOJUN.PARK")),       // name from the directory, case ignored
                                  person("김민지", org("minji2")),                 // same name: once
                                  person(std::nullopt, org("unknown")),            // no name anywhere
                                  person("Declined", org("declined"), true),
                                  person(std::nullopt, "guest@partner.example"),   // outside: named, no address
                                  person("Host", "host@partner.example")});
    EXPECT_EQ(MeetingEventRule::attendeeNames(e, directory), (QStringList{"김민지", "박서준", "Outsider", "Host"}));
    // Only addresses of the organisation are mapped, in lower case, and a repeated name keeps its
    // first address: minji, not minji2.
    const QMap<QString, QString> emails{{"김민지", org("minji")}, {"박서준", org("seojun.park")}};
    EXPECT_EQ(MeetingEventRule::attendeeEmails(e, directory), emails);
    EXPECT_EQ(MeetingEventRule::nameIndex(directory).value(org("seojun.park")), "박서준");

    // A decomposed spelling is the same name.
    const QString decomposed = QStringLiteral("김민지").normalized(QString::NormalizationForm_D);
    // The two spellings differ as plain strings, so the names must be normalised before they are
    // compared.
    const MeetingEvent twice = event("t", 0, 1, {person("김민지", org("a")), person(decomposed, org("b"))});
    EXPECT_EQ(MeetingEventRule::attendeeNames(twice, {}).size(), 1);
}

TEST(MeetingEventRule, KeywordsAreTheTitle) {
    EXPECT_EQ(MeetingEventRule::keywords(event("a", 0, 1, {}, "주간 회의")), QStringList{"주간 회의"});
    // This is the title the event parser puts in when there is none, so it must not become a
    // keyword.
    EXPECT_EQ(MeetingEventRule::keywords(event("a", 0, 1, {}, "(제목 없음)")), QStringList{});
}

TEST(MeetingEventRule, ApplyFillsWithoutOverwritingTheUser) {
    const MeetingEvent weekly = event("weekly", 0, 100, {person("김민지", org("minji")), person("박서준", org("sj"))}, "주간 회의");
    const QStringList names{"김민지", "박서준"};
    const QStringList title{"주간 회의"};
    const Autofill fromOther{"other", {"Old"}, {"Old title"}};
    struct Case {
        const char* name;
        std::optional<MeetingEvent> event;
        QStringList attendees, keywords;
        std::optional<Autofill> previous;
        // An empty value means the form is left alone; otherwise it holds both fields and the
        // record for the next call.
        std::optional<Filled> expected;
    };
    // A field may be replaced while it is empty or still equals the last fill. The new record
    // lists only what was written: with Old and Me against a recorded Old, the attendees stay and
    // are recorded as an empty list. The same event is not filled twice, so fields the user has
    // emptied stay empty.
    const Case cases[] = {
        {"nothing to do", std::nullopt, {}, {}, std::nullopt, std::nullopt},
        {"same event as last time", weekly, {}, {}, Autofill{"weekly", {}, {}}, std::nullopt},
        {"empty form is filled", weekly, {}, {}, std::nullopt, Filled{names, title, Autofill{"weekly", names, title}}},
        {"user's fields without a previous fill stay", weekly, {"Me"}, {"mine"}, std::nullopt,
         Filled{{"Me"}, {"mine"}, Autofill{"weekly", {}, {}}}},
        {"last fill's values are replaced", weekly, {"Old"}, {"Old title"}, fromOther, Filled{names, title, Autofill{"weekly", names, title}}},
        {"edited attendees stay, keywords replaced", weekly, {"Old", "Me"}, {"Old title"}, fromOther,
         Filled{{"Old", "Me"}, title, Autofill{"weekly", {}, title}}},
        {"edited keywords stay, empty attendees filled", weekly, {}, {"mine"}, fromOther,
         Filled{names, {"mine"}, Autofill{"weekly", names, {}}}},
        {"no event: the last fill is taken back", std::nullopt, {"Old"}, {"mine"}, fromOther, Filled{{}, {"mine"}, std::nullopt}},
        {"no event, both edited", std::nullopt, {"Me"}, {"mine"}, fromOther, Filled{{"Me"}, {"mine"}, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingEventRule::apply(c.event, c.attendees, c.keywords, c.previous, {}), c.expected) << c.name;
}
