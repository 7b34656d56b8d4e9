#pragma once

#include <QString>

namespace vt {

// The last step of installing a release by hand: which folder the release goes into and the
// shell command that puts it there. The command unpacks the newest release archive of the
// download folder (vellumtape-<version>-linux-x86_64.tar.xz, one folder
// vellumtape-<version> inside), keeps the folder it replaces as "<folder>.old" (dropping an
// older one), puts the new folder in its place and starts the program from it; each step
// runs only when the one before it succeeded.
struct ManualInstallCommand {
    // The running program's own installed folder (one an update may replace whole), else
    // ~/.local/opt/vellumtape.
    static QString installFolder(const QString& installedAppPath);
    static QString command(const QString& folder, const QString& downloads);
    // A path for the reader: the home folder as "~".
    static QString shown(const QString& path);
    // A shell word that stands for the text itself.
    static QString quoted(const QString& text);
};

} // namespace vt
