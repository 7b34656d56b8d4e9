/*
 * Finds the tutorial's sample recording, trying the compiled-in resource before an installed file,
 * and streams it into a real file block by block. Each failure, including a FileSystemError thrown
 * while writing, comes back as false.
 */
#include "VellumtapeCore/Onboarding/SampleAudio.h"

#include "VellumtapeCore/Onboarding/SampleTranscript.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/AtomicFileWriter.h"
#include "VellumtapeCore/Support/FileSystemError.h"

#include <QFile>

namespace vt {

std::optional<QString> SampleAudio::locate() {
    if (QFile::exists(resourcePath())) return resourcePath();
    return BundledResource::path(SampleTranscript::audioFileName());
}

bool SampleAudio::copyTo(const QString& path) {
    const auto from = locate();
    if (!from) return false;
    QFile in(*from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // The copy is the owner's (0600), writable, for the working folder's owner to remove later.
    try {
        AtomicFileWriter out(path);
        for (;;) {
            const QByteArray block = in.read(qint64(1) << 20);
            if (block.isEmpty()) break;
            out.write(block);
        }
        // read() returns an empty block both at the end of the file and on an error, so the loop
        // ends the same way for both. This check tells them apart and keeps a truncated copy from
        // being committed.
        if (in.error() != QFileDevice::NoError) return false;
        return out.commit();
    } catch (const FileSystemError&) {
        return false;
    }
}

} // namespace vt
