#include "VellumtapeCore/Config/PreferenceNotices.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vt;

namespace {

class PreferenceNoticesTest : public vt::test::HomeTest {
protected:
    QString file() const { return home->configHome() + QStringLiteral("/vellumtape/vellumtape.json"); }
    QList<Notice> told;
    NoticeTeller tell = [this](const Notice& n) { told.append(n); };
};

// A settings file that does not read is told at the start, with where its bytes were kept;
// the same bytes found again are not told twice in a run, other damaged bytes are.
TEST_F(PreferenceNoticesTest, ADamagedFileIsToldOnceForEachDamage) {
    vt::test::writeFile(file(), "{\"stats.enabled\": tru");
    Preferences prefs;
    PreferenceNotices notices(prefs, tell);
    notices.start();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].title, QStringLiteral("설정 파일을 읽을 수 없습니다"));
    const QStringList copies = QDir(QFileInfo(file()).path()).entryList({QStringLiteral("vellumtape-unreadable-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(told[0].text.contains(QStringLiteral("사본: ") + AppPaths::shown(QFileInfo(file()).path() + u'/' + copies[0])))
        << told[0].text.toStdString();
    EXPECT_TRUE(told[0].text.contains(AppPaths::shown(file())));

    // Read again, the same bytes in the same copy: nothing more.
    prefs.reload();
    emit prefs.unreadableFound();
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);

    // Other bytes found damaged: told, with their own copy.
    vt::test::writeFile(file(), "{\"stats.enabled\": fals");
    prefs.reload();
    emit prefs.unreadableFound();
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1].title, QStringLiteral("설정 파일을 읽을 수 없습니다"));
    EXPECT_NE(told[1].text, told[0].text);
}

// Something that is not a file where the settings file goes is told at the start, once.
TEST_F(PreferenceNoticesTest, AFolderInTheSettingsFilesPlaceIsToldAtTheStart) {
    ASSERT_TRUE(QDir().mkpath(file()));
    Preferences prefs;
    PreferenceNotices notices(prefs, tell);
    notices.start();
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.back().title, QStringLiteral("설정 파일 자리에 파일이 아닌 것이 있습니다"));
    EXPECT_TRUE(told.back().text.contains(AppPaths::shown(file()))) << told.back().text.toStdString();
    const qsizetype atStart = told.size();
    prefs.set("stats.enabled", true);
    prefs.sync();
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), atStart) << "told once until a write reaches the disk";
}

} // namespace
