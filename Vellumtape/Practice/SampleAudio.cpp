#include "Vellumtape/Practice/SampleAudio.h"

#include "VellumtapeCore/Onboarding/SampleTranscript.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"

#include <QFile>

namespace vt {

std::optional<QString> SampleAudio::locate() {
    if (QFile::exists(resourcePath())) return resourcePath();
    return BundledResource::path(SampleTranscript::audioFileName());
}

bool SampleAudio::copyTo(const QString& path) {
    const auto from = locate();
    if (!from) return false;
    QFile::remove(path);
    if (!QFile::copy(*from, path)) return false;
    // A copy of a resource is read-only; the working folder's owner removes it later.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace vt
