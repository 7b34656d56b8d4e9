#include "VellumtapeCore/Recorder/ChunkNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>

namespace vt {

QString ChunkNaming::defaultFileName(double startSeconds) {
    const auto ms = static_cast<qint64>(startSeconds * 1000.0); // truncated towards zero
    return QStringLiteral("chunk-") + QString::number(ms) + QStringLiteral(".m4a");
}

QString ChunkNaming::freeFileName(const FileNamer& fileName, double startSeconds, const Taken& taken) {
    // A quarter of a millisecond in: truncating and rounding namers alike give that millisecond.
    const double first = std::floor(startSeconds * 1000.0);
    for (int k = 0; k < 5000; ++k) {
        const QString name = fileName((first + k + 0.25) / 1000.0);
        if (!taken(name)) return name;
    }
    return fileName(startSeconds);
}

ChunkNaming::ChunkNaming(QString directory, FileNamer fileName)
    : directory_(std::move(directory)),
      fileName_(fileName ? std::move(fileName) : FileNamer(&ChunkNaming::defaultFileName)) {}

bool ChunkNaming::taken(const QString& name) const {
    struct stat st {};
    return ::lstat(QFile::encodeName(QDir(directory_).filePath(name)).constData(), &st) == 0;
}

ChunkNaming::Opened ChunkNaming::open(double startSeconds, const AudioFileOpener& opener) const {
    const auto isTaken = [this](const QString& name) { return taken(name); };
    for (int attempt = 1;; ++attempt) {
        const QString path = QDir(directory_).filePath(freeFileName(fileName_, startSeconds, isTaken));
        std::unique_ptr<AudioFileSink> file;
        try {
            file = opener(path);
        } catch (const AudioFileError&) {
            // Made by someone else since it was found free: the next name.
            if (attempt < openAttempts && taken(QFileInfo(path).fileName())) continue;
            throw;
        }
        if (!file)
            throw AudioFileError(AudioFileError::fileCreation,
                                 QStringLiteral("오디오 파일을 만들 수 없습니다 (") + path + QLatin1Char(')'));
        return {path, std::move(file)};
    }
}

} // namespace vt
