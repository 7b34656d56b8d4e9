#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/PreviewLine.h"
#include "VellumtapeCore/Audio/SpeechSegments.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

class PrepareSelection;
class PrepareServices;
class PrepareSources;
class PreviewPlayer;

// The preview transcript of a range window: the recorded transcript of a rewind (reloaded
// a moment after the last chunk is transcribed), or an on-demand transcription of the
// stretch in view; its lines filtered to the chosen streams and grouped by the speech
// segments, which split where the text falls quiet.
class PreparePreview : public QObject {
    Q_OBJECT
public:
    static constexpr int reloadDelayMs = 400;
    static constexpr double previewQuietGap = 60;

    // `player` composes the audio of an on-demand run; none: no run.
    PreparePreview(const PrepareSelection& selection, const PrepareSources& sources,
                   std::shared_ptr<PrepareServices> services, QPointer<PreviewPlayer> player, bool isUpload,
                   QObject* parent = nullptr);

    const QList<PreviewLine>& previewLines() const { return previewLines_; }
    const QHash<qint64, QList<PreviewLine>>& previewLinesBySegment() const { return previewLinesBySegment_; }
    const QList<SpeechSegment>& speechSegments() const { return speechSegments_; }
    std::optional<TimeRange> previewWindow() const { return previewWindow_; }
    const QList<ChunkFile>& previewPending() const { return previewPending_; }
    bool previewBusy() const { return previewBusy_; }
    const std::optional<QString>& previewError() const { return previewError_; }
    QList<PreviewLine> selectionPreviewLines() const;
    int selectedPendingCount() const;
    bool previewIsStale() const;
    TimeRange previewTargetWindow() const;

    // The recorded transcript over the strip's bounds.
    void reloadTranscript();
    // Reloads the recorded transcript a moment after each newly transcribed chunk.
    void followTranscribedChunks();
    // Transcribes the stretch in view.
    void runPreview();
    // The lines again over the current streams and detected speech.
    void reindex();
    // Ends every run and the following of chunks.
    void close();
    // Nothing more is published after the window has finished.
    void finish() { finished_ = true; }

signals:
    void linesChanged();   // the lines by segment and the speech segments
    void previewChanged(); // window, pending, busy, error

private:
    bool passesStreamFilter(const PreviewLine& line) const;
    void setPreviewLines(QList<PreviewLine> lines);
    void setPreviewBusy(bool value);
    void cancelPreviewTask();
    // The services and the composition are held by the frame: the window may go meanwhile.
    QCoro::Task<void> loadTranscript(CancelToken token, std::shared_ptr<PrepareServices> services, TimeRange bounds);
    QCoro::Task<void> transcribe(CancelToken token, quint64 run, PreviewPlayer::Compose compose,
                                 std::shared_ptr<PrepareServices> services, TimeRange window, QStringList streams);

    const PrepareSelection& selection_;
    const PrepareSources& sources_;
    const std::shared_ptr<PrepareServices> services_;
    const QPointer<PreviewPlayer> player_;
    const bool isUpload_;

    QList<PreviewLine> previewLines_;
    QHash<qint64, QList<PreviewLine>> previewLinesBySegment_;
    QList<SpeechSegment> speechSegments_;
    std::optional<TimeRange> previewWindow_;
    QList<ChunkFile> previewPending_;
    bool previewBusy_ = false;
    std::optional<QString> previewError_;
    std::optional<CancelSource> previewTask_;
    quint64 previewRuns_ = 0; // counts on-demand runs, so a superseded run leaves the busy flag alone
    bool closed_ = false;
    bool finished_ = false;
    QMetaObject::Connection transcriptObserver_;
    QTimer reloadDebounce_;
};

} // namespace vt
