/*
 * Points the process environment and the shared preferences at a test's own folder, and offers a
 * scoped variable override and a file writer.
 */
#include "tests/support/TestHome.h"

#include "VellumtapeCore/Config/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vt::test {

TestHome::TestHome() {
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", (dir_.path() + QStringLiteral("/cache")).toUtf8());
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    // Comes last, so the preferences reload with the variables set and the folders made.
    Preferences::shared().reload();
}

// What the shared preferences still hold for this home is written before the home goes.
TestHome::~TestHome() { Preferences::shared().sync(); }

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    // An unset and an empty variable both read as empty, so had_ decides between restoring and
    // removing.
    if (had_) qputenv(name_.constData(), old_);
    else qunsetenv(name_.constData());
}

// Replaces existing content; the path is returned even if opening fails.
QString writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

} // namespace vt::test
