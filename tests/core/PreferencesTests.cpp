#include "Support/Preferences.h"
#include "support/TestHome.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vt;

class PreferencesTest : public vt::test::HomeTest {};

TEST_F(PreferencesTest, ValuesKeepTheirTypesAcrossAReopen) {
    auto& p = Preferences::shared();
    QSignalSpy spy(&p, &Preferences::changed);
    p.set("stats.enabled", true);
    p.set("flag.asString", "true");
    p.set("archive.retentionDays", 14);
    p.set("ratio", 0.25);
    p.set("capture.recentAttendees", QVariantList{"a", "b"});
    p.set("blob", QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(spy.count(), 6);
    EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("blob"));
    ASSERT_TRUE(p.filePath().startsWith(home->configHome()));

    p.reload();
    EXPECT_EQ(p.boolValue("stats.enabled"), true);
    EXPECT_EQ(p.boolValue("flag.asString"), std::nullopt);
    EXPECT_EQ(p.stringValue("flag.asString"), QStringLiteral("true"));
    EXPECT_EQ(p.integerValue("archive.retentionDays"), 14);
    EXPECT_EQ(p.boolValue("archive.retentionDays"), std::nullopt);
    EXPECT_EQ(p.integerValue("ratio"), std::nullopt);
    EXPECT_EQ(p.doubleValue("ratio"), 0.25);
    EXPECT_EQ(p.doubleValue("archive.retentionDays"), 14.0);
    EXPECT_EQ(p.listValue("capture.recentAttendees")->size(), 2);
    EXPECT_EQ(p.dataValue("blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(p.contains("missing"));
    EXPECT_TRUE(p.boolOr("missing", true));

    p.remove("stats.enabled");
    EXPECT_FALSE(p.contains("stats.enabled"));
}

TEST_F(PreferencesTest, DamagedFileReadsAsEmpty) {
    auto& p = Preferences::shared();
    p.set("a", 1);
    const QString path = p.filePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ not json");
    f.close();
    p.reload();
    EXPECT_FALSE(p.contains("a"));
    p.set("b", true);
    EXPECT_EQ(p.boolValue("b"), true);
}
