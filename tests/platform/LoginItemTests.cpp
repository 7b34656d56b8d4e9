/*
 * Checks that switching launch at login on and off creates and removes one desktop entry under the
 * fixture's config folder, and that a failed write throws. The last test needs no home, since it
 * compares only the text built for an Exec line.
 */
#include "Platform/System/LoginItem.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vt;

namespace {

class LoginItemTest : public vt::test::HomeTest {};

TEST_F(LoginItemTest, SwitchingOnWritesAnAutostartEntryAndOffRemovesIt) {
    const QString path = home->configHome() + QStringLiteral("/autostart/vellumtape.desktop");
    EXPECT_EQ(LoginItem::entryPath(), path);
    EXPECT_FALSE(LoginItem::isEnabled());
    LoginItem::setEnabled(false); // nothing to remove: fine
    LoginItem::setEnabled(true);
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    // The newlines on both sides make this match the whole line, so extra arguments after the path
    // would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + LoginItem::execArgument(QCoreApplication::applicationFilePath()) +
                              u'\n'));
    LoginItem::setEnabled(true); // again: the same entry
    EXPECT_TRUE(LoginItem::isEnabled());
    LoginItem::setEnabled(false);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(LoginItem::isEnabled());
}

TEST_F(LoginItemTest, AnEntryThatCannotBeWrittenIsAThrownError) {
    // The autostart folder is a file.
    vt::test::writeFile(home->configHome() + QStringLiteral("/autostart"), "not a folder");
    EXPECT_THROW(LoginItem::setEnabled(true), LoginItemError);
    EXPECT_FALSE(LoginItem::isEnabled());
    // EXPECT_THROW discards the exception, so a second attempt catches it to read its message.
    try {
        LoginItem::setEnabled(true);
    } catch (const LoginItemError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("로그인 시 자동 시작을 바꾸지 못했습니다: ")));
    }
}

// Two escaping layers stack: quoting turns one backslash into two, then the entry's string
// escaping doubles those to four; a dollar sign likewise ends up behind two. A percent sign is
// doubled without needing quotes.
TEST(LoginItemExec, QuotesAndEscapesAsDesktopEntriesRequire) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/usr/bin/vellumtape", "/usr/bin/vellumtape"},
        {"/home/kim/my apps/vellumtape", "\"/home/kim/my apps/vellumtape\""},
        {"/opt/100%/vt", "/opt/100%%/vt"},
        {"/opt/$HOME/vt", "\"/opt/\\\\$HOME/vt\""},
        {"/opt/a\\b/vt", "\"/opt/a\\\\\\\\b/vt\""},
        {"/opt/\"q\"/vt", "\"/opt/\\\\\"q\\\\\"/vt\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginItem::execArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace
