#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace vt {

// Saves the debug log, after a diagnostic header, to a text file the user chooses.
struct DebugLogPanel {
    // Save dialog, header, export and write; a write failure is shown in an alert.
    static void present(const QString& updateStatus, QWidget* parent = nullptr);
    // The eight header lines (the last one empty). Tells whether a token and a client id
    // are built in, never their values.
    static QStringList header(const QString& updateStatus);
    // "vellumtape 로그 2025-03-05 1507.txt" for a save at that local time.
    static QString suggestedFileName(const QDateTime& now);
    // Writes the header and the log to `path` atomically in UTF-8; throws FileSystemError.
    static void save(const QString& path, const QString& updateStatus);
};

// Lets the user choose the folder that holds the archive; the archive root is always a
// folder "vellumtape-archive" inside the folder picked.
struct ArchiveLocationPanel {
    // Calls `chosen` once with the new root, or never when the user cancels.
    static void present(const std::optional<QString>& current, const std::function<void(const QString&)>& chosen,
                        QWidget* parent = nullptr);
    // Where the dialog starts: the folder picked last time (the current root's parent).
    static QString startFolder(const std::optional<QString>& current);
    static QString root(const QString& picked);
};

} // namespace vt
