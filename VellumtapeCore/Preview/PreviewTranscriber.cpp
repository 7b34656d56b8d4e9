/*
 * Transcribes an audio file through two child processes, one that finds speech and one that
 * decodes text, and turns the replies into lines. Both transcribe overloads go through run, which
 * counts samples, asks for speech spans and then decodes and filters segments. The coroutines
 * share preparing_, detectorState_ and tail_ without a lock, so they rely on running on one
 * thread. Waiters wake on queued signals and check their own flag again. A detector failure only
 * loses the speech check, while a decoder failure reaches the caller as an exception.
 */
#include "VellumtapeCore/Preview/PreviewTranscriber.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Support/SignalWait.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>

namespace vt {

using Span = PreviewTranscript::Span;
using Segment = PreviewTranscript::Segment;

namespace {

// Holds nothing until configureShared runs; shared() then falls back to a default Setup.
std::unique_ptr<PreviewTranscriber::Setup>& sharedSetup() {
    static std::unique_ptr<PreviewTranscriber::Setup> setup;
    return setup;
}

// Silero settings: threshold 0.5, speech at least 0.15 s, silence at least 0.75 s,
// speech at most 14 s (split at the longest pause), 0.1 s padding.
QJsonObject detectRequest() {
    return {{"op", "vad"}, {"threshold", 0.5}, {"minSpeechMs", 150}, {"minSilenceMs", 750},
            {"maxSpeechS", 14.0}, {"speechPadMs", 100}};
}

// The request for a file that the child reads itself.
QJsonObject onFile(QJsonObject request, const QString& path) {
    // Made absolute against this process's working directory, so the path does not depend on the
    // child's.
    request.insert(QStringLiteral("file"), QFileInfo(path).absoluteFilePath());
    return request;
}

// (Braced JSON literals are built outside the coroutines: g++ 12 miscompiles them there.)
QJsonObject pingRequest() {
    return {{"op", "ping"}};
}

QJsonObject loadRequest(const QString& model) {
    return {{"op", "load"}, {"model", model}};
}

} // namespace

// Decoding options: Korean, greedy at temperature 0 with fallbacks in steps of 0.2 up to
// 1.0 (five at most), five candidates when sampling, segment timestamps on, and the
// fallback thresholds (compression ratio 2.4, average log-probability −1, no-speech 0.6).
QJsonObject PreviewTranscriber::decodeRequest(int threads) {
    return {{"op", "transcribe"},        {"language", "ko"},       {"threads", threads},
            {"temperature", 0.0},        {"temperatureIncrement", 0.2}, {"bestOf", 5},
            {"compressionRatioThreshold", 2.4}, {"logProbThreshold", -1.0}, {"noSpeechThreshold", 0.6}};
}

int PreviewTranscriber::engineThreads() {
    return std::max(1, QThread::idealThreadCount());
}

std::optional<QString> PreviewTranscriber::State::summary() const {
    switch (kind) {
    case Kind::downloading:
        // Truncated, not rounded: 0.999 shows 99%, and 100% appears only at the very end.
        return QStringLiteral("모델 내려받는 중 ") + QString::number(int(progress * 100)) + QStringLiteral("%");
    case Kind::failed: return QStringLiteral("미리보기 전사를 쓸 수 없습니다: ") + message;
    case Kind::loading: return QStringLiteral("모델 올리는 중…");
    case Kind::notDownloaded: return notDownloadedText;
    case Kind::idle:
    case Kind::ready: return std::nullopt;
    }
    return std::nullopt;
}

const QString PreviewTranscriber::notDownloadedText = QStringLiteral("체험 실행은 미리보기 모델을 내려받지 않습니다");

// Only the exact value "off" turns downloading off; an unset variable leaves it on.
bool PreviewTranscriber::downloadsModelHere() {
    return qEnvironmentVariable("VELLUMTAPE_PREVIEW_MODEL_DOWNLOAD") != QStringLiteral("off");
}

std::optional<QString> PreviewTranscriber::State::remedy() const {
    if (kind != Kind::failed) return std::nullopt;
    return QStringLiteral("새 녹음 청크가 닫힐 때마다 다시 시도합니다. 인터넷 연결과 디스크 여유 공간을 확인하세요. 이미 "
                          "실패한 청크는 앱을 다시 시작하면 전사합니다. 필요 없으면 설정 › 일반에서 미리보기 전사를 "
                          "끄세요.");
}

// Both processes read setup_.program, so setup_ must be declared before them in the class.
PreviewTranscriber::PreviewTranscriber(Setup setup, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      engine_(std::make_unique<TranscriberProcess>(setup_.program)),
      detector_(std::make_unique<TranscriberProcess>(setup_.program)) {
    if (!setup_.store) setup_.store = &WhisperModelStore::shared();
    if (setup_.threads <= 0) setup_.threads = engineThreads();
    // The load request goes in as a preamble and is not sent from here; detectorReady later finds
    // out whether it worked.
    detector_->setPreamble({QJsonObject{{"op", "loadVad"}, {"model", setup_.vadModel}}});
}

PreviewTranscriber::~PreviewTranscriber() = default;

void PreviewTranscriber::configureShared(Setup setup) {
    // Has to run before the first shared() call, which copies the setup into the instance. Later
    // calls do not reach that instance.
    sharedSetup() = std::make_unique<Setup>(std::move(setup));
}

PreviewTranscriber& PreviewTranscriber::shared() {
    // Not deleted anywhere, so the instance and its coroutines are not torn down by static
    // destruction at exit.
    static PreviewTranscriber* instance = new PreviewTranscriber(sharedSetup() ? *sharedSetup() : Setup{});
    return *instance;
}

void PreviewTranscriber::setState(State state) {
    // Callers may report the same state repeatedly; stateChanged goes out only for a real change.
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

// Makes the decoder ready once, however many callers ask. The first caller does the work and later
// ones wait on the same Preparation, so a failure reaches all of them. Success is remembered in
// ready_; after a failure the next call starts over.
QCoro::Task<void> PreviewTranscriber::prepare() {
    if (ready_) co_return;
    std::shared_ptr<Preparation> shared = preparing_;
    if (!shared) {
        shared = std::make_shared<Preparation>();
        // Set before the first suspension, so a second caller arriving during the download joins
        // this attempt and does not start its own.
        preparing_ = shared;
        std::optional<QString> failure;
        QString folder;
        // A run that does not download the model and has none: said once, as what it is.
        const bool notDownloaded = !setup_.downloadsModel && !setup_.store->isPresent();
        if (notDownloaded) {
            // Treated as a failure too, so callers get an exception, but with its own state and
            // without trying to load.
            failure = notDownloadedText;
        } else {
            try {
                // (Assigning a co_await straight to an outer variable trips g++ 12.)
                const QString found = co_await setup_.store->modelFolder(
                    [this](double fraction) { setState({State::Kind::downloading, fraction, {}}); });
                folder = found;
            } catch (const Error& e) {
                failure = e.message();
            }
        }
        if (!failure) {
            setState({State::Kind::loading, 0, {}});
            // The path is known only now, so the preamble must be set before the engine's first
            // request.
            engine_->setPreamble({loadRequest(folder + '/' + setup_.store->settings().fileName())});
            try {
                // The ping carries no work of its own; the model counts as loaded when this
                // request does not throw.
                co_await engine_->request(pingRequest());
            } catch (const Error& e) {
                failure = e.message();
            }
        }
        if (notDownloaded) {
            // The state stays notDownloaded between attempts, which keeps later calls from logging
            // the line again.
            if (state_.kind != State::Kind::notDownloaded)
                DebugLog::shared().record(QString::fromUtf8("미리보기 전사 없음: ") + *failure);
            setState({State::Kind::notDownloaded, 0, {}});
        } else if (failure) {
            setState({State::Kind::failed, 0, *failure});
            DebugLog::shared().record(QString::fromUtf8("미리보기 전사 모델 준비 실패: ") + *failure);
        } else {
            ready_ = true;
            setState({State::Kind::ready, 0, {}});
        }
        // The result is written before `done`, and both before the signal, so a woken waiter finds
        // the outcome complete.
        shared->error = failure;
        shared->done = true;
        // Waiters hold their own reference to the Preparation, so clearing the member does not
        // take the result from them.
        if (preparing_ == shared) preparing_.reset();
        // Queued, so waiters resume from the event loop and not in the middle of this call.
        QMetaObject::invokeMethod(this, &PreviewTranscriber::prepareEnded, Qt::QueuedConnection);
    }
    while (!shared->done) co_await nextSignal(this, &PreviewTranscriber::prepareEnded);
    if (shared->error) throw TranscriberError(TranscriberErrorCode::failed, *shared->error);
}

// Counts the samples the file would have at 16 kHz by scanning its audio in the background,
// without keeping the result anywhere.
QCoro::Task<qint64> PreviewTranscriber::sampleCount(const QString& filePath) {
    // The background job sees the decoder and the path through a plain pointer: g++ 12
    // destroys the captures of a lambda handed to a coroutine by value twice.
    struct Job {
        const AudioDecoding* decoding;
        QString path;
        qint64 count() const {
            if (!decoding) throw AudioError(AudioErrorCode::readerFailed);
            AudioDecoding::Options options;
            options.format = AudioDecoding::Format::Mono48k;
            const std::optional<DecodedAudio> audio = decoding->scan(path, options);
            // A file that does not open (missing, not audio, an MP4 without its index) or
            // whose decoding broke off is an error for the caller to judge.
            if (!audio || audio->stoppedEarly) throw AudioError(AudioErrorCode::readerFailed);
            // Rounds up, as from48k does when it takes samples 0, 3, 6…: 7 frames give 3.
            return (audio->framesRead + 2) / 3; // every third sample of 48 kHz
        }
    };
    // The coroutine holds this reference across the wait, so the plain pointer stays valid while
    // the job runs.
    const auto job = std::make_shared<const Job>(Job{setup_.decoding, filePath});
    const Job* raw = job.get();
    const qint64 count = co_await runInBackground([raw] { return raw->count(); });
    co_return count;
}

// Loads the detector on first use and tells whether it can be asked. Both outcomes are final for
// this object: after a failed load, later calls return false at once without another attempt.
QCoro::Task<bool> PreviewTranscriber::detectorReady() {
    if (detectorState_ == DetectorState::unloaded) {
        // Set before suspending, so callers that come in meanwhile wait below and do not load
        // again.
        detectorState_ = DetectorState::loading;
        std::optional<QString> failure;
        try {
            co_await detector_->request(pingRequest());
        } catch (const Error& e) {
            failure = e.message();
        }
                if (failure) DebugLog::shared().record(QString::fromUtf8("VAD 모델 로드 실패: ") + *failure);
        detectorState_ = failure ? DetectorState::unavailable : DetectorState::loaded;
        QMetaObject::invokeMethod(this, &PreviewTranscriber::detectorSettled, Qt::QueuedConnection);
    }
    while (detectorState_ == DetectorState::loading) co_await nextSignal(this, &PreviewTranscriber::detectorSettled);
    co_return detectorState_ == DetectorState::loaded;
}

// Returns no value when detection was impossible and an empty list when it ran and found no
// speech. segments depends on the difference: without a value it decodes and skips the speech
// check, with an empty list it does not decode at all.
QCoro::Task<std::optional<QList<Span>>> PreviewTranscriber::speechSpans(const QString& filePath, qint64 samples) {
    const QString path = filePath; // copied before the first suspension
    if (samples <= 0) co_return std::nullopt;
    const bool available = co_await detectorReady();
    if (!available) co_return std::nullopt;
    QJsonObject reply;
    bool ok = true;
    try {
        const QJsonObject answer = co_await detector_->request(onFile(detectRequest(), path));
        reply = answer;
    } catch (const Error&) {
        ok = false; // no speech spans for this transcription, nothing logged
    }
    if (!ok) co_return std::nullopt;
    QList<Span> spans;
    for (const QJsonValue& v : reply.value("spans").toArray())
        spans.append({v.toArray().at(0).toDouble(), v.toArray().at(1).toDouble()});
    co_return spans;
}

// Lets one decode run at a time, in the order of the calls. Each call appends a Link at tail_ and
// waits for the one before it. With A, B and C queued, the end of A wakes both others, but C finds
// B's link still open and waits again.
QCoro::Task<QJsonObject> PreviewTranscriber::serializedDecode(const QString& filePath) {
    const QString path = filePath; // copied before the first suspension
    const std::shared_ptr<Link> previous = tail_;
    const auto mine = std::make_shared<Link>();
    // Taking the old tail and placing the new one happen without a suspension between them, so two
    // calls cannot wait on the same link.
    tail_ = mine;
    while (previous && !previous->done) co_await nextSignal(this, &PreviewTranscriber::decodeEnded);
    std::exception_ptr error;
    QJsonObject reply;
    try {
        const QJsonObject answer = co_await engine_->request(onFile(decodeRequest(setup_.threads), path));
        reply = answer;
    } catch (...) {
        // Catches everything, because a link left open would block every later decode.
        error = std::current_exception();
    }
    mine->done = true;
    // The next decode starts from the event loop, not from inside this one's unwinding.
    QMetaObject::invokeMethod(this, &PreviewTranscriber::decodeEnded, Qt::QueuedConnection);
    // Only now does the failure go on to this caller; the queue has already been released.
    if (error) std::rethrow_exception(error);
    co_return reply;
}

QList<Segment> PreviewTranscriber::confidenceFilter(const QList<DecodedSegment>& segments) {
    QList<Segment> kept;
    for (const DecodedSegment& s : segments) {
        // Both signs are needed: a segment with no-speech probability 0.9 stays if its average
        // log-probability is −0.5.
        if (s.noSpeechProb > 0.6f && s.avgLogprob < -1.0f) continue;
        // Highly compressible text is repetitive text, a typical sign of a decoder caught in a
        // loop. Exactly 2.4 is dropped as well.
        if (s.compressionRatio >= 2.4f) continue;
        kept.append({double(s.start), double(s.end), s.text});
    }
    return kept;
}

// Decodes the file and keeps the segments that pass the confidence filter and, where spans are
// known, lie on detected speech. Throws when the model cannot be prepared or the decode fails.
QCoro::Task<QList<Segment>> PreviewTranscriber::segments(const QString& filePath, qint64 samples,
                                                         const std::optional<QList<Span>>& speech) {
    const QString path = filePath; // copied before the first suspension
    if (samples <= 0) co_return QList<Segment>{};
    if (speech) {
        const double total = PreviewTranscript::speechDuration(*speech);
        // Checked before prepare, so a nearly silent file neither downloads nor loads the model.
        if (total < 2.0) {
            DebugLog::shared().record(QString::asprintf("미리보기 전사 건너뜀: Silero 발화 %.1f초", total));
            co_return QList<Segment>{};
        }
    }
    co_await prepare();
    const QJsonObject reply = co_await serializedDecode(path);
    QList<DecodedSegment> decoded;
    for (const QJsonValue& v : reply.value("segments").toArray()) {
        const QJsonObject o = v.toObject();
        decoded.append({float(o.value("start").toDouble()), float(o.value("end").toDouble()), o.value("text").toString(),
                        float(o.value("avgLogprob").toDouble()), float(o.value("compressionRatio").toDouble()),
                        float(o.value("noSpeechProb").toDouble())});
    }
    const QList<Segment> confident = confidenceFilter(decoded);
    if (!speech) co_return confident;

    QList<Segment> kept, dropped;
    for (const Segment& s : confident) {
        (PreviewTranscript::isGrounded({s.start, s.end}, *speech, 0.2, 10.0) ? kept : dropped).append(s);
    }
    if (!dropped.isEmpty()) {
        // Takes the extremes over all dropped segments, so the logged interval does not depend on
        // their order. The log gets counts and times, not the text.
        double from = dropped.first().start, to = dropped.first().end;
        int chars = 0;
        for (const Segment& s : dropped) {
            from = std::min(from, s.start);
            to = std::max(to, s.end);
            chars += int(s.text.size());
        }
        DebugLog::shared().record(QString::asprintf("발화 밖에 지어낸 줄 %d개 버림 (Silero 발화 %.1f초, %.0f–%.0f초, %d자)",
                                                    int(dropped.size()), PreviewTranscript::speechDuration(*speech),
                                                    from, to, chars));
    }
    co_return kept;
}

// Finds detected speech that no kept segment accounts for. Segments removed by the filters are not
// in `kept`, so their speech can turn up here. Without detection there is nothing to compare, and
// the result is empty.
QList<Span> PreviewTranscriber::undecipheredSpans(const std::optional<QList<Span>>& speech, const QList<Segment>& kept) {
    if (!speech) return {};
    QList<Span> transcribed;
    for (const Segment& s : kept) transcribed.append({s.start, s.end});
    return PreviewTranscript::undeciphered(*speech, transcribed, 1.0, 2.0);
}

// The count comes first because both later steps return early when it is 0. An unreadable file
// throws here, before either child process is asked.
QCoro::Task<PreviewTranscriber::Decoded> PreviewTranscriber::run(const QString& filePath) {
    const QString path = filePath;
    const qint64 samples = co_await sampleCount(path);
    const std::optional<QList<Span>> speech = co_await speechSpans(path, samples);
    Decoded decoded;
    decoded.speech = speech;
    const QList<Segment> kept = co_await segments(path, samples, speech);
    decoded.segments = kept;
    co_return decoded;
}

// Builds lines in the file's own time, with undeciphered speech shown as marker text.
QList<TranscriptLine> PreviewTranscriber::chunkLines(const Decoded& decoded) {
    QList<TranscriptLine> lines;
    for (const Segment& s : decoded.segments) {
        const QString text = s.text.trimmed();
        if (PreviewTranscript::isSpeech(text)) lines.append({s.start, s.end, text});
    }
    for (const Span& span : undecipheredSpans(decoded.speech, decoded.segments))
        lines.append({span.start, span.end, PreviewTranscript::undecipheredMarker()});
    // Markers are appended last and the sort is stable, so at equal starts the spoken line comes
    // before the marker.
    std::stable_sort(lines.begin(), lines.end(), [](const TranscriptLine& a, const TranscriptLine& b) { return a.s < b.s; });
    return lines;
}

// Like chunkLines, but shifted to where the file lies: a span starting at 3.5 in a window from 600
// starts at 603.5. Only window.lower is used, so lines are not cut at the window's end.
QList<PreviewLine> PreviewTranscriber::placedLines(const Decoded& decoded, TimeRange window) {
    QList<PreviewLine> lines = PreviewTranscript::lines(decoded.segments, window.lower);
    int n = 0;
    for (const Span& span : undecipheredSpans(decoded.speech, decoded.segments)) {
        // The text stays empty and the kind marks the line. Numbering restarts at "vad-0" with
        // each call, so these identifiers are unique only within one result.
        lines.append({QStringLiteral("vad-") + QString::number(n++), window.lower + span.start, window.lower + span.end,
                      QString(), QString(), PreviewLine::Kind::undeciphered});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const PreviewLine& a, const PreviewLine& b) { return a.start < b.start; });
    return lines;
}

// g++ 12 destroys by-value parameters of coroutines awaited from coroutines twice, and
// mishandles aggregates built in a co_return: the coroutines here take references, copy
// them before their first suspension, and leave line building to plain functions.
QCoro::Task<QList<TranscriptLine>> PreviewTranscriber::transcribe(const QString& filePath) {
    const QString path = filePath; // copied before the first suspension
    const Decoded decoded = co_await run(path);
    QList<TranscriptLine> lines = chunkLines(decoded);
    co_return lines;
}

QCoro::Task<QList<PreviewLine>> PreviewTranscriber::transcribe(const QString& filePath, TimeRange window) {
    const QString path = filePath;
    const Decoded decoded = co_await run(path);
    QList<PreviewLine> lines = placedLines(decoded, window);
    co_return lines;
}

} // namespace vt
