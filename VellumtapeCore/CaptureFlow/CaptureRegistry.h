#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace vt {

// The captures of the running process, by id: those it began or took over from an earlier
// run (their folders, records and Drive uploads are never swept), those a run or a job is
// working on, those whose audio a run is still making or uploading, and those whose
// window is open. One registry is shared by the run, the jobs, the windows and the start's
// recovery.
class CaptureRegistry {
public:
    // The capture belongs to this process from now on.
    void claim(const QString& id) { live_.insert(id); }
    bool isLive(const QString& id) const { return live_.contains(id); }

    // A Drive file this process uploaded.
    void noteDriveFile(const QString& fileId) { driveFiles_.insert(fileId); }
    // A Drive file of this process: uploaded by it, or named for one of its captures.
    bool ownsDriveFile(const QString& fileId, const QString& name) const;

    // A run or a job works on the capture (a count: a run hands over to its job).
    void beginWork(const QString& id) { ++working_[id]; }
    void endWork(const QString& id);
    bool isWorking(const QString& id) const { return working_.contains(id); }

    // A run makes or uploads the capture's audio (it works on it meanwhile).
    void beginPreparing(const QString& id);
    void endPreparing(const QString& id);

    void windowOpened(const QString& id) { shown_.insert(id); }
    void windowClosed(const QString& id) { shown_.remove(id); }
    bool isShown(const QString& id) const { return shown_.contains(id); }

    // Whether a capture whose window the user closed keeps its record: only while a job
    // still needs it (a run still making its audio stops, and leaves nothing for the next start).
    bool keepsRecordAfterClose(const QString& id) const { return isWorking(id) && !preparing_.contains(id); }

private:
    QSet<QString> live_;
    QSet<QString> driveFiles_;
    QHash<QString, int> working_;
    QSet<QString> preparing_;
    QSet<QString> shown_;
};

} // namespace vt
