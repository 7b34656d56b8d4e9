/*
 * Exercises the store that keeps prompts, workflows and two sets of ticked targets in preferences,
 * checking both what the store returns and the raw values left under its keys. A test saves
 * through the store or plants raw values in preferences, then reads back. Seeding and migration
 * run as part of ordinary reads and saves, so values meant to be migrated must be planted before
 * the first store call.
 */
#include "VellumtapeCore/Send/SendTargetStore.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Send/DefaultPromptTexts.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vt;

namespace {

class SendTargetStoreTest : public vt::test::HomeTest {
protected:
    Preferences& prefs = Preferences::shared();
    // Members are initialised in declaration order, so prefs must stay above the store built from
    // it.
    SendTargetStore store{prefs};

    // Name and output are the same for each prompt made here, so a legacy prompt can be told apart
    // by its instructions alone.
    static SendPrompt userPrompt(const QString& instructions, bool selfOnly = false) {
        return SendPrompt{QUuid::createUuid(), "내 프롬프트", instructions, SendPromptOutput::code, {}, false, selfOnly};
    }
    QStringList names(const QList<SendPrompt>& prompts) {
        QStringList out;
        for (const auto& p : prompts) out << p.name;
        return out;
    }
    QStringList storedTexts(const QString& key) { return prefs.value(key).toStringList(); }
};

const QStringList defaultNames{"요약", "대화흐름", "전문", "소통회고"};

} // namespace

TEST_F(SendTargetStoreTest, FreshPreferencesAreSeededOnce) {
    EXPECT_EQ(names(store.prompts()), defaultNames);
    EXPECT_EQ(store.prompts(), SendTargetStore::defaultPrompts());
    EXPECT_EQ(store.checked(), (SendTargetKeys{SendTargetKey::txt(), SendTargetKey::audio()}));
    EXPECT_TRUE(store.attendeeChecked().isEmpty());
    EXPECT_TRUE(store.workflows().isEmpty());
    // The stored list is in text order, audio before txt.
    EXPECT_EQ(storedTexts("send.checked"), (QStringList{"audio", "txt"}));
    EXPECT_EQ(prefs.integerValue("send.seedGeneration"), 2);

    // Indices follow defaultNames: 0 is 요약, 2 is 전문, 3 is 소통회고.
    const auto& d = SendTargetStore::defaultPrompts();
    EXPECT_TRUE(d[0].instructions.endsWith("쓴다\n" + SendPromptRules::tail(SendPromptOutput::file)));
    EXPECT_EQ(d[0].note, "*요약*");
    EXPECT_TRUE(d[2].split);
    EXPECT_TRUE(d[3].selfOnly);
    EXPECT_TRUE(d[3].note.startsWith("*소통회고*\n_녹취만"));
    EXPECT_FALSE(d[3].note.endsWith("\n"));

    // An emptied list stays empty. If emptiness counted as a fresh start, the defaults would come
    // back after a user removed them all.
    store.save(QList<SendPrompt>{});
    EXPECT_TRUE(store.prompts().isEmpty());
    store.saveChecked({});
    EXPECT_TRUE(store.checked().isEmpty());
}

TEST_F(SendTargetStoreTest, SavingPromptsFirstSeedsThenReplaces) {
    const SendPrompt mine = userPrompt("x");
    store.save(QList<SendPrompt>{mine});
    EXPECT_EQ(store.prompts(), QList<SendPrompt>{mine});
    EXPECT_EQ(store.checked(), (SendTargetKeys{SendTargetKey::txt(), SendTargetKey::audio()}));
}

TEST_F(SendTargetStoreTest, EarlierGenerationMigratesOnce) {
    const SendPrompt mine = userPrompt("나만의 지시");
    // Blank lines around the body must not hide a legacy text: this prompt is dropped, while the
    // user's own stays first, ahead of the added defaults.
    const SendPrompt legacy = userPrompt("\n\n" + default_prompt_texts::legacy1() + "\n  \n");
    QJsonArray stored{mine.toJson(), legacy.toJson()};
    // The seeded flag without a seedGeneration is the earlier state that the next read raises to
    // 2.
    prefs.set("send.seeded", true);
    prefs.set("send.prompts", QJsonDocument(stored).toJson());
    const QList<SendPrompt> first = store.prompts();
    EXPECT_EQ(names(first), QStringList{"내 프롬프트"} + defaultNames);
    EXPECT_EQ(first[0], mine);
    EXPECT_EQ(prefs.integerValue("send.seedGeneration"), 2);
    EXPECT_EQ(store.prompts(), first);

    // A legacy body saved after the migration stays.
    store.save(first + QList<SendPrompt>{legacy});
    // One own prompt, four defaults and the legacy one saved again make 6.
    EXPECT_EQ(store.prompts().size(), 6);
}

TEST_F(SendTargetStoreTest, EveryLegacyBodyIsRecognised) {
    const QStringList legacy = SendTargetStore::legacyDefaultBodies();
    // Fatal on a mismatch, since the checks below index up to 7.
    ASSERT_EQ(legacy.size(), 8);
    EXPECT_TRUE(legacy[1].startsWith("다음 회의록을 요약해줘."));
    EXPECT_TRUE(legacy[1].endsWith(SendPromptRules::tail(SendPromptOutput::markdown)));
    EXPECT_TRUE(legacy[5].contains("\n\n이렇게 주제가 바뀌면 같은 화자여도 빈 줄로 문단을 나눈다.\n"));
    EXPECT_FALSE(legacy[5].contains("\n주제가 바뀌면 문단을 나눈다."));
    EXPECT_TRUE(legacy[6].endsWith("새 화자 이름을 적는다.\n" + SendPromptRules::tail(SendPromptOutput::file)));
    EXPECT_TRUE(legacy[7].contains("\n     \"화자 N\" 표기를"));
    EXPECT_FALSE(legacy[7].contains("(이름은 실제 화자의 것으로)"));

    QJsonArray stored;
    for (const QString& body : legacy) stored.append(userPrompt(body).toJson());
    prefs.set("send.seeded", true);
    prefs.set("send.seedGeneration", 1);
    prefs.set("send.prompts", QJsonDocument(stored).toJson());
    EXPECT_EQ(names(store.prompts()), defaultNames);
}

TEST_F(SendTargetStoreTest, TickedSetsArePrunedWhenRead) {
    const SendPrompt shared = userPrompt("a");
    SendPrompt retro = userPrompt("b", true);
    store.save(QList<SendPrompt>{shared, retro});
    const SendWorkflow good{QUuid::createUuid(), "좋음", "https://" + Config::n8nBaseURL().host() + "/webhook/a"};
    const SendWorkflow outside{QUuid::createUuid(), "밖", "https://evil.example/webhook/a"};
    store.save(QList<SendWorkflow>{good, outside});

    // "transcript" is an old value that reads as both txt and audio. The foreign-host workflow,
    // the unknown id and "junk" are dropped.
    prefs.set("send.checked", QStringList{"transcript", SendTargetKey::prompt(shared.id).rawValue(),
                                          SendTargetKey::workflow(good.id).rawValue(),
                                          SendTargetKey::workflow(outside.id).rawValue(),
                                          SendTargetKey::workflow(QUuid::createUuid()).rawValue(), "junk"});
    EXPECT_EQ(store.checked(), (SendTargetKeys{SendTargetKey::txt(), SendTargetKey::audio(), SendTargetKey::prompt(shared.id),
                                               SendTargetKey::workflow(good.id)}));
    // Pruning happens on the way out; the six stored texts are left as they were.
    EXPECT_EQ(storedTexts("send.checked").size(), 6);

    store.saveAttendeeChecked({SendTargetKey::txt(), SendTargetKey::audio(), SendTargetKey::prompt(shared.id),
                               SendTargetKey::prompt(retro.id), SendTargetKey::workflow(good.id)});
    // Attendees can't be given audio, workflows or self-only prompts.
    EXPECT_EQ(store.attendeeChecked(), (SendTargetKeys{SendTargetKey::txt(), SendTargetKey::prompt(shared.id)}));
    retro.selfOnly = false;
    SendPrompt nowSelf = shared;
    nowSelf.selfOnly = true;
    store.save(QList<SendPrompt>{nowSelf, retro});
    // The retro key was hidden but still stored, so it shows again once its prompt is no longer
    // self-only, without another save of the ticks.
    EXPECT_EQ(store.attendeeChecked(), (SendTargetKeys{SendTargetKey::txt(), SendTargetKey::prompt(retro.id)}));

    const QUuid id = QUuid::createUuid();
    store.saveChecked({SendTargetKey::txt(), SendTargetKey::audio(), SendTargetKey::prompt(id)});
    EXPECT_EQ(storedTexts("send.checked"), (QStringList{"audio", "prompt:" + uuidText(id), "txt"}));
}

TEST_F(SendTargetStoreTest, OneBadStoredPromptMakesTheListUnreadable) {
    // Gets the seeding done first, so the list planted below is read as an ordinary stored one.
    store.prompts();
    QJsonObject broken = userPrompt("x").toJson();
    broken.remove("instructions");
    prefs.set("send.prompts", QJsonDocument(QJsonArray{userPrompt("y").toJson(), broken}).toJson());
    // The intact "y" is not returned either: the list is read whole or not at all.
    EXPECT_TRUE(store.prompts().isEmpty());
}
