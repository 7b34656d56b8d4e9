/*
 * Checks how calendar replies in JSON become meeting events: strict time stamps, the choice of
 * items worth keeping, the cleaning of text fields, and colours. Most tests start from a small
 * valid item and change one thing, so that a dropped item points to that change. Colours take two
 * steps: the palette and the calendar's own colour are parsed separately, and then withColor joins
 * them to an event that so far holds only a colour id.
 */
#include "VellumtapeCore/Calendar/MeetingEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vt;

namespace {

QJsonObject timed(const char* id, const char* start, const char* end) {
    return {{"id", id}, {"summary", "Weekly"}, {"start", QJsonObject{{"dateTime", start}}}, {"end", QJsonObject{{"dateTime", end}}}};
}
QByteArray listOf(const QJsonArray& items) { return QJsonDocument(QJsonObject{{"items", items}}).toJson(); }

} // namespace

TEST(MeetingEvent, ReadsRfc3339Strictly) {
    const double t = 1'741'305'600; // 2025-03-07T00:00:00Z
    // An offset is taken off to reach UTC: 09:00 at +09:00 is midnight, and 19:00 at -05:00 is
    // midnight of the next day. The fractions 0.25 and 0.5 are exact in binary, so plain equality
    // holds.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"2025-03-07T00:00:00Z", t},
        {"2025-03-07T09:00:00+09:00", t},
        {"2025-03-06T19:00:00-05:00", t},
        {"2025-03-07T00:00:00.250Z", t + 0.25},
        {"2025-03-07T09:00:00.5+09:00", t + 0.5},
        {"2025-03-07T00:00:00", std::nullopt},     // no zone
        {"2025-03-07 00:00:00Z", std::nullopt},    // no T
        {"2025-03-07T00:00Z", std::nullopt},       // no seconds
        {"2025-03-07", std::nullopt},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-03-07T24:00:00Z", std::nullopt},
        {"2025-03-07T00:00:00+0900", std::nullopt},
        {"2025-03-07T00:00:00+09", std::nullopt},
        {"2025-03-07T00:00:00.Z", std::nullopt},
        {" 2025-03-07T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MeetingEvent::parseRfc3339(text), expected) << text;
    // The fraction is cut off, not rounded; rounding 0.9 would give second 01.
    EXPECT_EQ(MeetingEvent::rfc3339(t + 0.9), "2025-03-07T00:00:00Z");
}

TEST(MeetingEvent, KeepsOnlyTimedMeetings) {
    // An all-day item carries date in place of dateTime and so has no moment to start at.
    QJsonObject allDay{{"id", "allday"}, {"start", QJsonObject{{"date", "2025-03-07"}}}, {"end", QJsonObject{{"date", "2025-03-08"}}}};
    QJsonObject cancelled = timed("cancelled", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z");
    cancelled["status"] = "cancelled";
    QJsonObject tentative = timed("tentative", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z");
    tentative["status"] = "tentative";
    QJsonArray items{allDay, cancelled, tentative};
    // These types are dropped by name. The fromGmail item below is kept, so a type other than the
    // default is not in itself a reason to drop an item.
    for (const char* type : {"workingLocation", "outOfOffice", "focusTime", "birthday"}) {
        QJsonObject e = timed(type, "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z");
        e["eventType"] = type;
        items.append(e);
    }
    QJsonObject other = timed("fromGmail", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z");
    other["eventType"] = "fromGmail";
    items.append(other);
    // The end must lie after the start; an event of no length is dropped like a reversed one.
    items.append(timed("zero", "2025-03-07T01:00:00Z", "2025-03-07T01:00:00Z"));
    items.append(timed("reversed", "2025-03-07T02:00:00Z", "2025-03-07T01:00:00Z"));
    items.append(timed("badtime", "2025-03-07T01:00:00", "2025-03-07T02:00:00Z"));
    items.append(QJsonObject{{"summary", "no id"}, {"start", QJsonObject{{"dateTime", "2025-03-07T01:00:00Z"}}}});
    QStringList ids;
    for (const auto& e : MeetingEvent::parseCalendarList(listOf(items))) ids << e.id;
    // A bad object is skipped by itself, and the rest keep their order.
    EXPECT_EQ(ids, (QStringList{"tentative", "fromGmail"}));

    // An element that is no object at all empties the whole list, even though the item before it
    // is valid.
    EXPECT_TRUE(MeetingEvent::parseCalendarList(listOf(QJsonArray{timed("a", "2025-03-07T01:00:00Z", "2025-03-07T02:00:00Z"), 3})).isEmpty());
    EXPECT_TRUE(MeetingEvent::parseCalendarList("not json").isEmpty());
    EXPECT_TRUE(MeetingEvent::parseCalendarList(R"({"items":{}})").isEmpty());
}

TEST(MeetingEvent, ReadsTheFieldsOfAnEvent) {
    QJsonObject e = timed("ev1", "2025-03-07T10:00:00+09:00", "2025-03-07T11:30:00+09:00");
    e["summary"] = "  \n주간 회의\t ";
    e["colorId"] = " 5 ";
    e["hangoutLink"] = " https://meet.example/abc\n";
    e["htmlLink"] = "   ";
    e["location"] = "\n 3층 회의실 \n";
    // The room is dropped by its address whatever the case, and so is an entry without an address
    // key. An empty address is kept as it is. A blank name counts as none, and self must be a JSON
    // boolean: the string "true" reads as false.
    e["attendees"] = QJsonArray{
        QJsonObject{{"email", "Min.Ji@quarnix.example"}, {"displayName", " 김민지 "}, {"self", true}},
        QJsonObject{{"email", "ROOM-3F@RESOURCE.CALENDAR.GOOGLE.COM"}, {"displayName", "3층"}},
        QJsonObject{{"displayName", "No Mail"}},
        QJsonObject{{"email", "bo@partner.example"}, {"responseStatus", "declined"}, {"displayName", "  "}, {"self", "true"}},
        QJsonObject{{"email", ""}},
    };
    const auto event = MeetingEvent::parseItem(e);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->title, "주간 회의");
    // 10:00 at +09:00 is 01:00 UTC, one hour past the midnight used in the time stamp test.
    EXPECT_EQ(event->start, 1'741'309'200.0);
    EXPECT_EQ(event->duration(), 5400.0);
    EXPECT_EQ(event->colorId, std::optional<QString>("5"));
    // Links lose only their outer spaces, while the title and the location lose line breaks too.
    EXPECT_EQ(event->hangoutLink, std::optional<QString>("https://meet.example/abc\n")); // line breaks stay
    EXPECT_EQ(event->htmlLink, std::nullopt);
    EXPECT_EQ(event->location, std::optional<QString>("3층 회의실"));
    // Parsing leaves the colour open, as the item holds only an id; withColor fills it in.
    EXPECT_EQ(event->colorHex, std::nullopt);
    const QList<MeetingEvent::Attendee> attendees{
        {QStringLiteral("김민지"), "Min.Ji@quarnix.example", false, true},
        {std::nullopt, "bo@partner.example", true, false},
        {std::nullopt, "", false, false},
    };
    EXPECT_EQ(event->attendees, attendees);

    QJsonObject blank = timed("ev2", "2025-03-07T10:00:00Z", "2025-03-07T11:00:00Z");
    blank["summary"] = "   ";
    EXPECT_EQ(MeetingEvent::parseItem(blank)->title, "(제목 없음)");
    blank.remove("summary");
    EXPECT_EQ(MeetingEvent::parseItem(blank)->title, "(제목 없음)");
}

TEST(MeetingEvent, ColoursComeFromThePalette) {
    const auto colors = MeetingEvent::parseEventColors(
        R"({"kind":"calendar#colors","event":{"1":{"background":"#a4bdfc","foreground":"#1d1d1d"},"2":{"foreground":"#000"},"5":{"background":"#fbd75b"}}})");
    // Entry 2 has no background and is left out, without harm to the others.
    EXPECT_EQ(colors, (QMap<QString, QString>{{"1", "#a4bdfc"}, {"5", "#fbd75b"}}));
    EXPECT_TRUE(MeetingEvent::parseEventColors(R"({"event":{"1":"#fff"}})").isEmpty());
    EXPECT_TRUE(MeetingEvent::parseEventColors("[]").isEmpty());
    EXPECT_EQ(MeetingEvent::parsePrimaryCalendarColor(R"({"backgroundColor":" #9fe1e7 "})"), std::optional<QString>("#9fe1e7"));
    // An empty colour is passed on as empty, which differs from a missing key.
    EXPECT_EQ(MeetingEvent::parsePrimaryCalendarColor(R"({"backgroundColor":""})"), std::optional<QString>(""));
    EXPECT_EQ(MeetingEvent::parsePrimaryCalendarColor(R"({})"), std::nullopt);

    MeetingEvent e;
    e.colorId = "5";
    EXPECT_EQ(e.withColor(colors, "#default").colorHex, std::optional<QString>("#fbd75b"));
    // An id the palette does not know falls back to the default, just like no id at all.
    e.colorId = "9";
    EXPECT_EQ(e.withColor(colors, "#default").colorHex, std::optional<QString>("#default"));
    e.colorId.reset();
    EXPECT_EQ(e.withColor(colors, std::nullopt).colorHex, std::nullopt);
    EXPECT_EQ(e.withColor(colors, "#default").colorHex, std::optional<QString>("#default"));
}
