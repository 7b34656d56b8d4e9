#pragma once

#include "VellumtapeCore/Net/FileDownload.h"
#include "VellumtapeCore/Preview/PreviewModelSettings.h"
#include "VellumtapeCore/Support/Error.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace vt {

enum class PreviewModelErrorCode { downloadFailed, corrupt, fileSystem };

class PreviewModelError : public CodedError<PreviewModelErrorCode> {
public:
    using CodedError::CodedError;
};

// The preview model on disk: finds it, downloads it the first time (one download at a
// time, however many ask), and removes the family's other variants.
//   base folder:        <app support>/models
//   repository folder:  base + "/" + repository (one "models" folder, not two)
//   model folder:       repository folder + "/" + prefix + variant
// A download goes into a hidden staging folder of the repository folder and enters the
// model folder only after its size and SHA-256 matched; the readiness marker is written
// last, so a model folder without it is never used. Main thread only.
class WhisperModelStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* readinessMarker = "model.ready";

    explicit WhisperModelStore(PreviewModelSettings settings = PreviewModelSettings::build(), QObject* parent = nullptr);
    static WhisperModelStore& shared();

    const PreviewModelSettings& settings() const { return settings_; }
    QString baseFolder() const;
    QString repositoryFolder() const;
    QString modelFolderPath() const;
    QString modelFilePath() const;
    bool isPresent() const;

    // The model folder, downloading the model first when it is not there. `progress`
    // (fraction 0…1, on the main thread) is called only for the caller that started the
    // download. Throws PreviewModelError.
    QCoro::Task<QString> modelFolder(const std::function<void(double)>& progress = {});

    // Removes every entry of the repository folder whose name starts with the family
    // prefix, except the model folder in use; hidden entries stay. Logs each removal.
    void purgeOtherVariants();

    // Milliseconds without any data after which a download is abandoned.
    void setStallTimeout(int ms) { stallTimeoutMs_ = ms; }
    // The slowest pace a download may keep (FileDownload::Pace).
    void setPace(FileDownload::Pace pace) { pace_ = pace; }

signals:
    void downloadEnded();

private:
    struct Download;
    QCoro::Task<QString> download(const std::function<void(double)>& progress);
    QString install(const QString& stagedFile);

    PreviewModelSettings settings_;
    std::shared_ptr<Download> downloading_;
    int stallTimeoutMs_ = 60000;
    FileDownload::Pace pace_;
};

} // namespace vt
