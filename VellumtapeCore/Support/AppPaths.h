#pragma once

#include <QString>

namespace vt {

// Where the program keeps its files: ~/.local/share/vellumtape (the XDG data home).
// Every call reads the environment afresh, so tests can move it per test.
struct AppPaths {
    static QString applicationSupport();             // …/vellumtape, created on demand
    static QString userApplicationSupportRoot();      // the XDG data home itself
    static QString subfolder(const QString& name);    // applicationSupport()/name (not created)
    static QString buffer() { return subfolder(QStringLiteral("buffer")); }
    static QString archive() { return subfolder(QStringLiteral("archive")); }
    static QString sessions() { return subfolder(QStringLiteral("sessions")); }
    static QString pending() { return subfolder(QStringLiteral("pending")); }
    static QString manual() { return subfolder(QStringLiteral("manual")); }
    static QString models() { return subfolder(QStringLiteral("models")); }
    static QString usage() { return subfolder(QStringLiteral("usage")); }
    // The notes of "음성만 저장" writes under way (UnfinishedSaves).
    static QString saving() { return subfolder(QStringLiteral("saving")); }
    // Closes (0700) the data folder and those of its standard subfolders that exist.
    static void securePrivateFolders();
    // A path as the user is shown it: below the home folder, from "~".
    static QString shown(const QString& path);
};

} // namespace vt
