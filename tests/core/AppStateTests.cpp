#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "tests/support/TestHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace vt;

// Each value that is followed tells its change once, however often the same value is fed
// again; another account's address is a change even while the sign-in stays.
TEST(AppState, TellsEachChangeOnceAndAnAccountByItsAddress) {
    AppState state;
    EXPECT_TRUE(state.signInRequired());
    EXPECT_EQ(state.accountEmail(), std::nullopt);
    QSignalSpy account(&state, &AppState::accountChanged);
    state.setSignInRequired(true, std::nullopt);
    EXPECT_EQ(account.count(), 0);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    EXPECT_EQ(account.count(), 1);
    state.setSignInRequired(false, QStringLiteral("lee@quarnix.example"));
    EXPECT_EQ(account.count(), 2);
    EXPECT_EQ(state.accountEmail(), QStringLiteral("lee@quarnix.example"));

    struct Case {
        const char* name;
        QSignalSpy spy;
        std::function<void()> change;
        std::function<bool()> changed;
    };
    Case cases[] = {
        {"mode", QSignalSpy(&state, &AppState::recordingModeChanged),
         [&] { state.setRecordingMode(RecordingMode::manualOnly); },
         [&] { return state.recordingMode() == RecordingMode::manualOnly; }},
        {"rewind", QSignalSpy(&state, &AppState::rewindGestureChanged),
         [&] { state.setRewindGesture(RewindGesture::click, true); },
         [&] { return state.rewindGesture() == RewindGesture::click && state.rewindsUpwards(); }},
        {"transcribing", QSignalSpy(&state, &AppState::transcribingChanged), [&] { state.setTranscribing(true); },
         [&] { return state.transcribing(); }},
        {"manual", QSignalSpy(&state, &AppState::manualRecordingChanged), [&] { state.setManualRecording(true); },
         [&] { return state.manualRecording(); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        c.change();
        EXPECT_EQ(c.spy.count(), 1);
        EXPECT_TRUE(c.changed());
    }
    EXPECT_EQ(cases[0].spy.first().first().value<RecordingMode>(), RecordingMode::manualOnly);
    for (int i : {2, 3}) EXPECT_TRUE(cases[i].spy.first().first().toBool());
    // The rewind's way alone is a change too.
    state.setRewindGesture(RewindGesture::click, false);
    EXPECT_EQ(cases[1].spy.count(), 2);
}

// Over the preferences the recording mode is the stored one: read at the start, written
// through, and followed when something else stores it (the onboarding's own write, a hand
// edit of the settings file), each change told once.
class AppStateStoreTest : public vt::test::HomeTest {};

TEST_F(AppStateStoreTest, TheRecordingModeIsTheStoredOne) {
    Preferences prefs;
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    AppState state(prefs);
    EXPECT_EQ(state.recordingMode(), RecordingMode::manualOnly);
    QSignalSpy mode(&state, &AppState::recordingModeChanged);

    state.setRecordingMode(RecordingMode::always);
    EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::always);
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(mode.first().first().value<RecordingMode>(), RecordingMode::always);

    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    EXPECT_EQ(state.recordingMode(), RecordingMode::manualOnly);
    EXPECT_EQ(mode.count(), 2);
    prefs.set(QStringLiteral("stats.enabled"), false); // another key: nothing
    state.setRecordingMode(RecordingMode::manualOnly);
    EXPECT_EQ(mode.count(), 2);
}
