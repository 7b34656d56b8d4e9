/*
 * Emits the recovery's signals by hand and checks the notices that come back, so no recovery has
 * to run. One subscription, made before the first signal, serves the whole table, and its callback
 * appends to a list that each case empties first.
 */
#include "VellumtapeCore/CaptureRoad/StartNotices.h"
#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace vt;

namespace {

// What the start's recovery tells reaches the user as one notice each, in its own words:
// the title says whether audio was among what was set aside.
TEST(StartNotices, EachThingTheRecoveryTellsIsOneNotice) {
    vt::test::TestHome home;
    StartRecovery recovery(StartRecovery::Parts{});
    QList<Notice> told;
    StartNotices::follow(recovery, [&](const Notice& n) { told.append(n); });

    // One capture with audio is enough for the title that speaks of recordings: here tmp-1 has it
    // and tmp-2 does not.
    const QList<StartRecovery::SetAsideCapture> withAudio = {{"tmp-1", "/aside/tmp-1", {"capture.m4a"}, true},
                                                             {"tmp-2", "/aside/tmp-2", {"pending.json"}, false}};
    const QList<StartRecovery::SetAsideCapture> recordsOnly = {{"tmp-3", "/aside/tmp-3", {"pending.json"}, false}};
    // No stretch in the buffer, no seconds aged out and no hidden file left behind.
    const QList<StartRecovery::UnsavedFile> unsaved = {{"/home/u/회의.m4a", std::nullopt, 0, std::nullopt}};
    // Built in the machine's own zone, because the expected text names the local hour, 10:05.
    const QDateTime start(QDate(2026, 12, 1), QTime(10, 5), QTimeZone::systemTimeZone());
    const struct {
        const char* name;
        std::function<void()> tell;
        QString title;
        QString text; // all of it, or a part of it
    } cases[] = {
        {"captures set aside, audio among them", [&] { emit recovery.setAside(withAudio, "/aside"); },
         QStringLiteral("읽을 수 없는 녹음을 따로 두었습니다"), StartRecovery::setAsideText(withAudio, "/aside")},
        {"only records set aside", [&] { emit recovery.setAside(recordsOnly, "/aside"); },
         QStringLiteral("읽을 수 없는 녹음 기록을 따로 두었습니다"), StartRecovery::setAsideText(recordsOnly, "/aside")},
        {"a capture made again lost its first part", [&] { emit recovery.audioAgedOut("tmp-4", start, 250, 300); },
         QStringLiteral("녹음 앞부분이 그사이 지워졌습니다"), QStringLiteral("중단됐던 12월 1일 10:05 회의")},
        {"saves a kill cut short", [&] { emit recovery.unsavedFiles(unsaved); },
         QStringLiteral("저장하지 못한 오디오 파일이 있습니다"), StartRecovery::unsavedText(unsaved)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        c.tell();
        // Two captures in one signal still make one notice; stopping here also keeps told[0] from
        // reading an empty list.
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].title, c.title);
        EXPECT_TRUE(told[0].text.contains(c.text)) << told[0].text.toStdString();
    }
}

} // namespace
