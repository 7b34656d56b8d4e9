#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vt::test {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME (and XDG_CACHE_HOME) at a fresh temporary
// folder and reopens the preferences there; restores nothing, since every test gets a new one.
class TestHome {
public:
    TestHome();
    ~TestHome();
    QString root() const { return dir_.path(); }
    QString dataHome() const { return dir_.path() + QStringLiteral("/data"); }
    QString configHome() const { return dir_.path() + QStringLiteral("/config"); }
    QString appSupport() const { return dataHome() + QStringLiteral("/vellumtape"); }

private:
    QTemporaryDir dir_;
};

// A gtest fixture that gives every test its own TestHome.
class HomeTest : public ::testing::Test {
protected:
    std::unique_ptr<TestHome> home = std::make_unique<TestHome>();
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();

private:
    QByteArray name_;
    QByteArray old_;
    bool had_;
};

// Writes a file (creating folders); returns its path.
QString writeFile(const QString& path, const QByteArray& content);

} // namespace vt::test
