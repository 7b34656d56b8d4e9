#include "Vellumtape/Auth/DesktopOpener.h"
#include "tests/support/Await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace vt;
using vt::test::spinUntil;

namespace {

// A stand-in for the desktop's opener: a shell script that keeps the address it was
// given and ends with the given exit code.
QString fakeOpener(const QTemporaryDir& dir, const char* name, int exitCode) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.address\"\nexit %1\n").arg(exitCode).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// The opener's verdict is the desktop's: a failing opener (as `gio open` is when nothing
// opens the address) or one that cannot start is no opened browser.
TEST(DesktopOpenerTest, TellsWhetherTheDesktopTookTheAddress) {
    QTemporaryDir dir;
    const QUrl address(QStringLiteral("https://accounts.example/o/oauth2/v2/auth?redirect_uri=http%3A%2F%2F127.0.0.1%3A4711&scope=a%20b"));
    const struct {
        const char* what;
        QString opener;
        std::optional<bool> opened;
    } cases[] = {
        {"an opener that ends cleanly", fakeOpener(dir, "opens", 0), true},
        {"an opener that fails", fakeOpener(dir, "fails", 4), false},
        {"an opener that cannot start", dir.filePath(QStringLiteral("missing")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<bool> opened;
        int calls = 0;
        openInDesktop(address, [&](bool ok) {
            ++calls;
            opened = ok;
        }, c.opener);
        ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }));
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(calls, 1);
        if (QFile::exists(c.opener)) { // it was given the whole address as its one argument
            QFile given(c.opener + QStringLiteral(".address"));
            ASSERT_TRUE(given.open(QIODevice::ReadOnly));
            EXPECT_EQ(given.readAll(), address.toEncoded());
        }
    }
}
