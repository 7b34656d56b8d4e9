#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Audio/PreviewLine.h"
#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Audio/TranscriptLine.h"
#include "VellumtapeCore/Preview/TranscriberProcess.h"
#include "VellumtapeCore/Preview/WhisperModelStore.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace vt {

// Rough on-device Korean text for recorded audio. Reads the audio as 16 kHz mono (the
// child processes read the file themselves; the app only checks that it reads), finds
// the speech with the Silero detector, skips the model under 2 s of speech, decodes with
// the Whisper model (downloaded by the model store on first use) in the transcriber child
// process, drops the segments the model most likely invented, and marks speech that gave
// no text. Every decode of the application runs one at a time, in the order asked.
// A main-thread object; its engine and detector run in child processes. It outlives the
// calls made on it (the application's instance lives as long as the process).
class PreviewTranscriber : public QObject {
    Q_OBJECT
public:
    struct State {
        // notDownloaded: a run that does not download the model (a trial against local
        // fakes) and has none on disk; not a failure.
        enum class Kind { idle, downloading, loading, ready, failed, notDownloaded };
        Kind kind = Kind::idle;
        double progress = 0; // downloading: fraction 0…1
        QString message;     // failed: the reason
        // The one-line status text; nothing for idle and ready.
        std::optional<QString> summary() const;
        // What the user can do about a failure (nothing for the other states): the
        // model is asked again with each chunk the recorder closes.
        std::optional<QString> remedy() const;
        friend bool operator==(const State&, const State&) = default;
    };

    // One decoded segment as the engine reports it.
    struct DecodedSegment {
        float start = 0;
        float end = 0;
        QString text;
        float avgLogprob = 0;
        float compressionRatio = 0;
        float noSpeechProb = 0;
    };

    struct Setup {
        const AudioDecoding* decoding = nullptr; // reads the audio files
        WhisperModelStore* store = nullptr;      // the model (shared store when null)
        QString program = TranscriberProcess::defaultProgram();
        QString vadModel = TranscriberProcess::defaultVadModel();
        int threads = 0; // engine threads; 0 = one per core
        bool downloadsModel = true; // false: a model not on disk is not fetched
    };

    explicit PreviewTranscriber(Setup setup, QObject* parent = nullptr);
    ~PreviewTranscriber() override;

    // The application's instance; `configureShared` (once, before first use) gives it
    // the audio decoder.
    static PreviewTranscriber& shared();
    static void configureShared(Setup setup);

    const State& state() const { return state_; }
    // Whether the model is loaded in the engine (it stays so for the life of the instance).
    bool isReady() const { return ready_; }

    // Makes sure the model is on disk and loaded in the engine; one preparation at a
    // time, shared by all callers. Throws the store's or the engine's error.
    QCoro::Task<void> prepare();

    // A chunk's lines (times from the file's start), speech lines and marker lines
    // sorted by start. Throws when the audio cannot be read or the decode fails.
    QCoro::Task<QList<TranscriptLine>> transcribe(const QString& filePath);

    // Lines of composed audio whose time 0 is `window.lower`, placed on that timeline.
    QCoro::Task<QList<PreviewLine>> transcribe(const QString& filePath, TimeRange window);

    // Whether this run downloads the model: not where $VELLUMTAPE_PREVIEW_MODEL_DOWNLOAD
    // is "off" (the trial against local fakes).
    static bool downloadsModelHere();
    static const QString notDownloadedText;

    // The engine's decode request with the application's options.
    static QJsonObject decodeRequest(int threads);
    // Engine threads when the setup names none: one per core this process may run on.
    static int engineThreads();

    // The rules between the engine's answer and the lines (exposed for tests).
    static QList<PreviewTranscript::Segment> confidenceFilter(const QList<DecodedSegment>& segments);

    TranscriberProcess& engineProcess() { return *engine_; }
    TranscriberProcess& detectorProcess() { return *detector_; }

signals:
    void stateChanged();
    void decodeEnded(); // internal: wakes the next decode of the chain
    void prepareEnded(); // internal
    void detectorSettled(); // internal

private:
    struct Decoded {
        QList<PreviewTranscript::Segment> segments; // kept after the filters
        std::optional<QList<PreviewTranscript::Span>> speech;
    };
    struct Link {
        bool done = false;
    };
    struct Preparation {
        bool done = false;
        std::optional<QString> error;
    };
    enum class DetectorState { unloaded, loading, loaded, unavailable };

    // The file's length in 16 kHz samples, read through once without keeping the audio:
    // the children read the file themselves, so the app never holds a decoded chunk.
    QCoro::Task<qint64> sampleCount(const QString& filePath);
    QCoro::Task<std::optional<QList<PreviewTranscript::Span>>> speechSpans(const QString& filePath, qint64 samples);
    QCoro::Task<bool> detectorReady();
    QCoro::Task<QList<PreviewTranscript::Segment>> segments(const QString& filePath, qint64 samples,
                                                          const std::optional<QList<PreviewTranscript::Span>>& speech);
    QCoro::Task<QJsonObject> serializedDecode(const QString& filePath);
    QCoro::Task<Decoded> run(const QString& filePath);
    static QList<PreviewTranscript::Span> undecipheredSpans(const std::optional<QList<PreviewTranscript::Span>>& speech,
                                                            const QList<PreviewTranscript::Segment>& kept);
    static QList<TranscriptLine> chunkLines(const Decoded& decoded);
    static QList<PreviewLine> placedLines(const Decoded& decoded, TimeRange window);
    void setState(State state);

    Setup setup_;
    State state_;
    std::unique_ptr<TranscriberProcess> engine_;
    std::unique_ptr<TranscriberProcess> detector_;
    bool ready_ = false; // the engine has its model loaded
    std::shared_ptr<Preparation> preparing_;
    std::shared_ptr<Link> tail_;
    DetectorState detectorState_ = DetectorState::unloaded;
};

} // namespace vt
