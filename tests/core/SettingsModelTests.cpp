/*
 * Checks how SettingsModel reports changes through its signals and how it words retention, storage
 * use and file sizes. makeModel builds a model from fixed values and joins its signals to a Calls
 * record, which the tests compare with the setters they called. The size row is tested as its
 * state builds up: nothing known, then usage, then a move in progress that takes the row over.
 */
#include "VellumtapeCore/Settings/SettingsModel.h"

#include <gtest/gtest.h>

using namespace vt;

namespace {

struct Calls {
    QList<bool> autoInstall, login, stats;
    QList<RecordingMode> modes;
    QList<int> retention;
};

// The lambdas hold calls by reference and the connections last as long as the model, so calls must
// outlive the returned model. Both callers declare Calls first, which makes it die last.
std::unique_ptr<SettingsModel> makeModel(Calls& calls, RecordingMode mode = RecordingMode::always) {
    SettingsModel::Values v;
    v.recordingMode = mode;
    v.retentionDays = 7;
    v.version = QStringLiteral("dev");
    auto model = std::make_unique<SettingsModel>(v);
    QObject::connect(model.get(), &SettingsModel::autoInstallChanged, [&](bool on) { calls.autoInstall << on; });
    QObject::connect(model.get(), &SettingsModel::launchAtLoginChanged, [&](bool on) { calls.login << on; });
    QObject::connect(model.get(), &SettingsModel::usageStatsChanged, [&](bool on) { calls.stats << on; });
    QObject::connect(model.get(), &SettingsModel::recordingModeChanged, [&](RecordingMode m) { calls.modes << m; });
    QObject::connect(model.get(), &SettingsModel::retentionChanged, [&](int d) { calls.retention << d; });
    return model;
}

TEST(SettingsModel, ObserversRunAfterEveryAssignmentButTheModeOnlyOnAChange) {
    Calls calls;
    auto model = makeModel(calls);
    // Values given at creation call nothing.
    EXPECT_TRUE(calls.autoInstall.isEmpty() && calls.modes.isEmpty() && calls.retention.isEmpty());
    model->setAutoInstall(true);
    model->setAutoInstall(true);
    model->setLaunchAtLogin(false);
    model->setUsageStats(false);
    // Seven is already the stored value from makeModel, yet retentionChanged still fires.
    model->setRetentionDays(7);
    EXPECT_EQ(calls.autoInstall, (QList<bool>{true, true}));
    EXPECT_EQ(calls.login, QList<bool>{false});
    EXPECT_EQ(calls.stats, QList<bool>{false});
    EXPECT_EQ(calls.retention, QList<int>{7});

    // The model starts in this mode, so the assignment is no change. Of the two manualOnly
    // assignments below, only the first is one.
    model->setRecordingMode(RecordingMode::always);
    EXPECT_TRUE(calls.modes.isEmpty());
    model->setRecordingMode(RecordingMode::manualOnly);
    model->setRecordingMode(RecordingMode::manualOnly);
    EXPECT_EQ(calls.modes, QList<RecordingMode>{RecordingMode::manualOnly});
}

TEST(SettingsModel, RetentionLabelsAndSizeRow) {
    Calls calls;
    auto model = makeModel(calls);
    // Before the first usage refresh: bare day counts.
    EXPECT_EQ(model->label(0), QStringLiteral("보관 안 함"));
    EXPECT_EQ(model->label(7), QStringLiteral("7일"));
    EXPECT_EQ(model->sizeText(), QStringLiteral("없음"));
    EXPECT_TRUE(model->sizeIsEmpty());

    model->setBytesPerDay(800'000'000);
    EXPECT_EQ(model->label(1), QStringLiteral("1일 (약 800 MB)"));
    // The estimate is days times the daily rate in decimal units: 30 x 800 MB = 24,000 MB, shown
    // as 24 GB.
    EXPECT_EQ(model->label(30), QStringLiteral("30일 (약 24 GB)"));
    model->setUsage({6'000'000'000, 3});
    EXPECT_EQ(model->sizeText(), QStringLiteral("6 GB · 3일치"));
    // A total of zero still shows the progress text instead of falling back to the usage set
    // above.
    model->setRelocation(std::make_pair(0, 0));
    EXPECT_EQ(model->sizeText(), QStringLiteral("옮기는 중 0/0"));
    model->setRelocation(std::make_pair(12, 340));
    EXPECT_EQ(model->sizeText(), QStringLiteral("옮기는 중 12/340"));
    EXPECT_FALSE(model->sizeIsEmpty());

    EXPECT_EQ(model->locationText(), QStringLiteral("기본 위치"));
    model->setArchiveLocation(QStringLiteral("/mnt/big/vellumtape-archive"));
    EXPECT_EQ(model->locationText(), QStringLiteral("/mnt/big/vellumtape-archive"));
}

TEST(SettingsModel, FileSizes) {
    // Units step by 1000. KB rounds to a whole number (153,600 gives 154 KB), MB keeps one decimal
    // and GB up to two, with trailing zeros dropped.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0바이트"},        {999, "999바이트"},        {1000, "1 KB"},
                 {153'600, "154 KB"},    {1'234'567, "1.2 MB"},     {2'000'000'000, "2 GB"},
                 {1'234'567'890, "1.23 GB"}, {3'500'000'000'000, "3.5 TB"}};
    for (const auto& c : cases) EXPECT_EQ(SettingsModel::fileSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

} // namespace
