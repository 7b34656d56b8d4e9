/*
 * Checks the recent-people list as plain values: how remembering reorders and caps it, how
 * suggestions rank, how bare legacy names become people through a directory, and how it goes to
 * JSON and back. Each test builds its own values, so nothing is shared between them. Lists are
 * compared with their order, because position is what tells how recent a person is.
 */
#include "VellumtapeCore/Directory/DirectoryEntry.h"
#include "VellumtapeCore/Transcription/RecentNames.h"

#include <gtest/gtest.h>

using namespace vt;
using Person = RecentNames::Person;

namespace {
QStringList names(const QList<Person>& people) {
    QStringList out;
    for (const auto& p : people) out << p.name;
    return out;
}
} // namespace

TEST(RecentNames, RememberMovesToTheFrontAndDeduplicatesByEmail) {
    RecentNames recent(QList<Person>{{"김철수", "kim@q.example"}, {"이영희", "lee@q.example"}});
    // The address is the key, compared without case: KIM@ replaces the stored kim@ entry, taking
    // the new name and spelling. An empty address is skipped, but a single space counts as an
    // address, so nothing is trimmed.
    recent.remember({{"Kim C.", "KIM@q.example"}, {"빈 메일", ""}, {"공백", " "}});
    EXPECT_EQ(recent.people, (QList<Person>{{"Kim C.", "KIM@q.example"}, {"공백", " "}, {"이영희", "lee@q.example"}}));

    QList<Person> full;
    for (int i = 0; i < 40; ++i) full.append({QStringLiteral("p%1").arg(i), QStringLiteral("p%1@q").arg(i)});
    RecentNames crowded(full + QList<Person>{{"overflow", "o@q"}}, {"legacy"});
    EXPECT_EQ(crowded.people.size(), 40);
    EXPECT_EQ(crowded.legacyNames, QStringList{"legacy"});
    // Three new people make 43, and the cut to 40 drops p37 to p39 from the end. "n1 again"
    // repeats an address within the batch, and the first one given wins.
    crowded.remember({{"n1", "n1@q"}, {"n2", "n2@q"}, {"n3", "n3@q"}, {"n1 again", "N1@Q"}});
    ASSERT_EQ(crowded.people.size(), 40);
    EXPECT_EQ(names(crowded.people.mid(0, 4)), QStringList({"n1", "n2", "n3", "p0"}));
    EXPECT_EQ(crowded.people.last().name, "p36");
    EXPECT_EQ(crowded.legacyNames, QStringList{"legacy"});
}

TEST(RecentNames, SuggestionsRankByName) {
    const RecentNames recent(QList<Person>{{"이영희", "a@q"}, {"김영수", "b@q"}, {"영", "c@q"}, {"Joachim Kim", "d@q"},
                              {"Kimberly", "e@q"}, {"Kim", "f@q"}, {"김철수", "g@q"}, {"김철수 ", "h@q"}});
    struct Case {
        const char* name;
        QString query;
        QSet<QString> excluding;
        int limit;
        QStringList expected;
    };
    // Equal names rank before prefixes, and prefixes before other matches; ties keep stored order.
    // For "kim", the stored order Joachim Kim, Kimberly, Kim comes out reversed.
    const QList<Case> cases = {
        {"equal, then contains in stored order", "영", {}, 5, {"영", "이영희", "김영수"}},
        {"case-insensitive equal, prefix, contains", "kim", {}, 5, {"Kim", "Kimberly", "Joachim Kim"}},
        {"an empty query gives the most recent", "  \n", {}, 3, {"이영희", "김영수", "영"}},
        {"a limit of 0 gives nothing", "", {}, 0, {}},
        {"the exact name is excluded, not a near one", "김철수", {"김철수"}, 5, {"김철수 "}},
        {"e-mail addresses are not searched", "q", {}, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(recent.suggestions(c.query, c.excluding, c.limit)), c.expected);
    }
}

TEST(RecentNames, AdoptingLegacyNamesThroughTheDirectory) {
    const QList<DirectoryEntry> directory = {{"김철수", "Kim@q.example", "U1"}, {"박민수", "park1@q", "U2"},
                                    {"박민수", "park2@q", "U3"}, {"최지우", "choi@q", "U4"}};
    // The four legacy names cover the four outcomes: already remembered under an address differing
    // only in case, two directory entries, exactly one entry, and no entry.
    RecentNames recent(QList<Person>{{"Chulsoo", "kim@q.example"}}, {"김철수", "박민수", "최지우", "모르는 사람"});
    EXPECT_FALSE(recent.adoptLegacy(QList<DirectoryEntry>{}));
    EXPECT_EQ(recent.legacyNames.size(), 4); // kept for a later call

    EXPECT_TRUE(recent.adoptLegacy(directory));
    // Already remembered (any case) and ambiguous names are dropped; the rest are appended.
    EXPECT_EQ(recent.people, (QList<Person>{{"Chulsoo", "kim@q.example"}, {"최지우", "choi@q"}}));
    EXPECT_TRUE(recent.legacyNames.isEmpty());
    EXPECT_FALSE(recent.adoptLegacy(directory));

    RecentNames onlyDropped({}, {"박민수"});
    EXPECT_TRUE(onlyDropped.adoptLegacy(directory)); // changed: the legacy list must be saved empty
    EXPECT_TRUE(onlyDropped.people.isEmpty());
}

TEST(RecentNames, Json) {
    const RecentNames value(QList<Person>{{"김철수", "kim@q"}, {"Jane \"J\"", "jane@q"}}, {"옛 이름"});
    const QByteArray json = value.toJson();
    EXPECT_EQ(json, QByteArray(R"({"people":[{"name":"김철수","email":"kim@q"},{"name":"Jane \"J\"","email":"jane@q"}],"names":["옛 이름"]})"));
    EXPECT_EQ(RecentNames::fromJson(json), value);
    EXPECT_EQ(RecentNames().toJson(), R"({"people":[],"names":[]})");

    EXPECT_EQ(RecentNames::fromJson(R"({"names":["김철수"]})"), RecentNames({}, {"김철수"}));
    EXPECT_EQ(RecentNames::fromJson("{}"), RecentNames());
    // One person without a text address rejects the whole document, while the missing top-level
    // keys above just give empty lists.
    for (const char* bad : {R"({"people":[{"name":"a"}]})", R"({"people":[{"name":"a","email":1}]})", "[]", "nope"})
        EXPECT_EQ(RecentNames::fromJson(bad), std::nullopt) << bad;

    QList<Person> many;
    for (int i = 0; i < 45; ++i) many.append({QStringLiteral("p%1").arg(i), QStringLiteral("p%1@q").arg(i)});
    // The field is filled directly because the constructor would cut the list to 40.
    RecentNames big;
    big.people = many; // as an older version might have stored it
    EXPECT_EQ(RecentNames::fromJson(big.toJson())->people.size(), 45); // reading does not cut
}
