#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vt {

class Preferences;

// Removes, once per user, the state folder of an earlier version ("vellum-tape"); `prefs`
// remembers that it ran.
struct LegacyCleanup {
    static constexpr const char* purgedKey = "legacy.vellumTapePurged";
    static void purgeIfNeeded(Preferences& prefs);
};

// Keeps folders of audio out of desktop indexers: Linux indexers honour ".nomedia"
// (media scanners) and ".trackerignore" (GNOME's tracker) placed in a folder.
struct SpotlightExclusion {
    static QStringList markers();
    static bool apply(const QString& folder);
    static bool isApplied(const QString& folder);
};

// Finds a file among the program's resources however the program was installed.
struct BundledResource {
    static constexpr const char* bundleName = "vellumtape_Vellumtape";
    static QStringList candidatePaths(const QString& file, const std::optional<QString>& mainResourcePath,
                                      const QString& mainBundlePath);
    static std::optional<QString> path(const QString& file, const std::optional<QString>& mainResourcePath,
                                       const QString& mainBundlePath,
                                       const std::function<bool(const QString&)>& exists = {});
    // The installed share folder and the executable's folder of this process.
    static std::optional<QString> path(const QString& file);

    // The example workflow with a fresh webhook path ("vellumtape-" + a new lower-case
    // UUID in place of every "__WEBHOOK_PATH__"); nothing when the file is missing or
    // unreadable. The second form reads the given file.
    static std::optional<QString> workflowExampleJSON();
    static std::optional<QString> workflowExampleJSON(const std::optional<QString>& file);
};

} // namespace vt
