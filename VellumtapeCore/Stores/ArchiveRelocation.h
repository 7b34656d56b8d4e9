#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vt {

class ArchiveSettings;
class ArchiveStore;
class Preferences;

// Moves the archive to a newly chosen root, one move at a time, in the background.
// The move is written down first ("archive.pendingRelocation": the old store's roots and
// the destination), so a move that the end of the process cut short continues at the
// next start: the store's copy rules skip what already arrived whole. A completed move
// forgets the earlier roots it emptied; a failed one leaves them readable. Progress and
// the end are reported on the main thread, in order. Nothing cancels a move.
class ArchiveRelocation : public QObject {
    Q_OBJECT
public:
    static constexpr const char* pendingKey = "archive.pendingRelocation";
    using Progress = std::pair<int, int>; // done, total

    ArchiveRelocation(Preferences& prefs, ArchiveSettings& settings, QObject* parent = nullptr);

    bool isRunning() const { return running_; }
    // The last progress of the running move: (0, 0) until the first file is handled.
    std::optional<Progress> progress() const { return running_ ? std::optional<Progress>(progress_) : std::nullopt; }

    // Starts moving everything `from` reads into `destination`; false while a move runs.
    bool start(const ArchiveStore& from, const QString& destination);
    // Continues a move written down by an earlier run; false when there is none (or one runs).
    bool resumePending();

signals:
    void progressChanged(int done, int total);
    // After the last progress report; `error` is the failure's message.
    void finished(const std::optional<QString>& error);

private:
    void run(const std::optional<QString>& configured, const QString& fallback, const QStringList& earlier,
             const QString& destination);

    Preferences& prefs_;
    ArchiveSettings& settings_;
    bool running_ = false;
    Progress progress_{0, 0};
};

} // namespace vt
