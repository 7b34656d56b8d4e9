#include "AppState/AppState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vt;

// Each value tells its change once, however often the same value is fed again; another
// account's address is a change even while the sign-in stays.
TEST(AppState, TellsEachChangeOnceAndAnAccountByItsAddress) {
    AppState state;
    EXPECT_TRUE(state.signInRequired());
    EXPECT_EQ(state.accountEmail(), std::nullopt);
    QSignalSpy account(&state, &AppState::accountChanged);
    QSignalSpy mode(&state, &AppState::recordingModeChanged);
    QSignalSpy prepare(&state, &AppState::prepareOpenChanged);
    QSignalSpy busy(&state, &AppState::transcribingChanged);
    QSignalSpy manual(&state, &AppState::manualRecordingChanged);

    state.setSignInRequired(true, std::nullopt);
    EXPECT_EQ(account.count(), 0);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    EXPECT_EQ(account.count(), 1);
    state.setSignInRequired(false, QStringLiteral("lee@quarnix.example"));
    EXPECT_EQ(account.count(), 2);
    EXPECT_EQ(state.accountEmail(), QStringLiteral("lee@quarnix.example"));

    for (int i = 0; i < 2; ++i) {
        state.setRecordingMode(RecordingMode::manualOnly);
        state.setPrepareOpen(true);
        state.setTranscribing(true);
        state.setManualRecording(true);
    }
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(mode.first().first().value<RecordingMode>(), RecordingMode::manualOnly);
    for (QSignalSpy* spy : {&prepare, &busy, &manual}) {
        ASSERT_EQ(spy->count(), 1);
        EXPECT_TRUE(spy->first().first().toBool());
    }
    EXPECT_EQ(state.recordingMode(), RecordingMode::manualOnly);
    EXPECT_TRUE(state.prepareOpen() && state.transcribing() && state.manualRecording());
}
