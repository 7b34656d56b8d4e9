/*
 * Decides whether a Drive file is this process's own and keeps the work counts, with preparing
 * nested inside work.
 */
#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"

#include "VellumtapeCore/Drive/DriveSweep.h"

namespace vt {

bool CaptureRegistry::ownsDriveFile(const QString& fileId, const QString& name) const {
    if (driveFiles_.contains(fileId)) return true;
    for (const QString& id : live_)
        if (name == DriveSweep::uploadName(id)) return true;
    return false;
}

void CaptureRegistry::endWork(const QString& id) {
    // An id without a count starts at 0 here, drops to -1 and is removed again, since isWorking
    // tests only for the key.
    if (--working_[id] <= 0) working_.remove(id);
}

void CaptureRegistry::beginPreparing(const QString& id) {
    beginWork(id);
    preparing_.insert(id);
}

void CaptureRegistry::endPreparing(const QString& id) {
    preparing_.remove(id);
    endWork(id);
}

} // namespace vt
