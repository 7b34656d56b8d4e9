/*
 * Serves requests from one input stream in a loop: it reads a JSON line, then the raw samples that
 * line announces, picks a handler by "op" and writes back one JSON line. The speech model and the
 * detector weights stay loaded between requests, so a "load" or "loadVad" has to succeed before
 * "transcribe" or "vad" can. Failures inside a handler become answers and the loop goes on; it
 * stops only when the input ends or the position in the stream is no longer known.
 */
#include "Transcriber/TranscriberServer.h"

#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "VellumtapeCore/Preview/Downsample16k.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <whisper.h>

#include <cmath>
#include <exception>
#include <optional>
#include <string>

namespace vt {

namespace {

QJsonObject failure(const QString& message) {
    return QJsonObject{{"ok", false}, {"error", message}};
}

// gzip-style compression ratio of a text (bytes over deflated bytes), the usual
// measure of a decoder stuck in a repetition loop.
double compressionRatio(const QByteArray& text) {
    // Empty text gets 0, and the division below is never reached.
    if (text.isEmpty()) return 0;
    // qCompress prefixes the zlib stream with a 4-byte length; the zlib header and
    // checksum add 6 more bytes that a raw deflate would not have.
    const qsizetype packed = qCompress(text, 9).size() - 4 - 6;
    // For example, 100 bytes of text that qCompress turns into 50 leave 40 after the 10 bytes of
    // framing: a ratio of 2.5.
    return packed > 0 ? double(text.size()) / double(packed) : 0;
}

// A file's audio as the engine and the detector read it: 48 kHz mono, then 16 kHz.
// Nothing when the file does not open or its decoding broke off.
std::optional<std::vector<float>> readAudioFile(const QString& path) {
    vt::AudioDecoding::Options options;
    // The downsampler below takes 48 kHz input, so this format and that call have to change
    // together.
    options.format = vt::AudioDecoding::Format::Mono48k;
    std::optional<vt::DecodedAudio> audio = vt::FfmpegAudioDecoder().decode(path, options);
    // Partly decoded audio counts as a failure too, so a cut-off file is not answered as if it
    // were whole.
    if (!audio || audio->stoppedEarly) return std::nullopt;
    return vt::Downsample16k::from48k(audio->samples);
}

} // namespace

// The streams are borrowed: the destructor frees the two engine contexts but leaves the streams
// open.
TranscriberServer::TranscriberServer(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

TranscriberServer::~TranscriberServer() {
    if (ctx_) whisper_free(ctx_);
    if (vad_) whisper_vad_free(vad_);
}

// Reads through the same stdio buffer that run() later uses for the samples, so the bytes after
// the newline are still there for fread. A last line without its newline returns false and is
// dropped.
bool TranscriberServer::readLine(QByteArray& line) {
    line.clear();
    for (;;) {
        const int c = std::fgetc(in_);
        if (c == EOF) return false;
        if (c == '\n') return true;
        line.append(char(c));
    }
}

// Compact JSON escapes newlines inside strings, so the one added here is the only one and marks
// the end of the answer. Without the flush the answer could sit in the buffer while the app waits
// for it.
void TranscriberServer::answer(const QJsonObject& reply) {
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out_);
    std::fflush(out_);
}

// Exit codes: 0 when the input ends between requests or inside a request line, 1 when it ends
// inside the samples, 2 when a request leaves the start of the next one unknown.
int TranscriberServer::run() {
    QByteArray line;
    while (readLine(line)) {
        // Blank lines are skipped and get no answer.
        if (line.trimmed().isEmpty()) continue;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        if (!doc.isObject()) {
            // The stream is out of step; nothing after this line can be trusted.
            answer(failure(QStringLiteral("bad request: ") + parseError.errorString()));
            return 2;
        }
        const QJsonObject request = doc.object();
        const qint64 count = request.value("samples").toInteger(0);
        // The upper limit is four hours at 16 kHz: 230,400,000 samples, about 922 MB of floats. It
        // is checked before the allocation, and it keeps the count within the int that the engine
        // calls take. The announced samples are still unread on refusal, so the loop cannot go on
        // to another request.
        if (count < 0 || count > qint64(16000) * 60 * 60 * 4) {
            answer(failure(QStringLiteral("bad sample count")));
            return 2;
        }
        std::vector<float> samples(static_cast<size_t>(count));
        // The samples are read whatever the operation is, even one that ignores them, so that the
        // next readLine starts at a request.
        if (count > 0 && std::fread(samples.data(), sizeof(float), samples.size(), in_) != samples.size()) return 1;
        QJsonObject reply;
        try {
            reply = handle(request, samples);
        } catch (const std::exception& e) {
            // whisper.cpp lets some failures (a bad vocabulary, allocation) escape as exceptions.
            reply = failure(QString::fromUtf8(e.what()));
        }
        answer(reply);
    }
    return 0;
}

QJsonObject TranscriberServer::handle(const QJsonObject& request, const std::vector<float>& samples) {
    const QString op = request.value("op").toString();
    if (op == "ping") return {{"ok", true}, {"engine", QString::fromUtf8(whisper_version())}};
    if (op == "load") return load(request);
    if (op == "loadVad") return loadVad(request);
    if (op == "vad" || op == "transcribe") return handleAudio(request, samples);
    return failure(QStringLiteral("unknown operation ") + op);
}

// A "file" key wins over samples sent with the request. The count added at the end is of 16 kHz
// samples (480,000 means 30 seconds), and it is added even when the detector or the engine failed.
QJsonObject TranscriberServer::handleAudio(const QJsonObject& request, const std::vector<float>& samples) {
    const bool vad = request.value("op").toString() == "vad";
    if (!request.contains("file")) return vad ? detectSpeech(request, samples) : transcribe(request, samples);
    // Checked before the file is read: an unready child answers at once.
    if (vad ? !vad_ : !ctx_) return failure(vad ? QStringLiteral("speech detector not loaded") : QStringLiteral("model not loaded"));
    const QString path = request.value("file").toString();
    const std::optional<std::vector<float>> audio = readAudioFile(path);
    if (!audio) return failure(QStringLiteral("오디오를 읽지 못했습니다: ") + path);
    QJsonObject reply = vad ? detectSpeech(request, *audio) : transcribe(request, *audio);
    reply.insert("samples", qint64(audio->size()));
    return reply;
}

QJsonObject TranscriberServer::load(const QJsonObject& request) {
    const QByteArray path = request.value("model").toString().toUtf8();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(path.constData(), params);
    if (!ctx) return failure(QStringLiteral("모델을 불러오지 못했습니다: ") + QString::fromUtf8(path));
    // The old model is freed only after the new one has loaded, so a failed load leaves the
    // previous one in use. Both are in memory for a moment.
    if (ctx_) whisper_free(ctx_);
    ctx_ = ctx;
    return {{"ok", true}, {"multilingual", whisper_is_multilingual(ctx_) != 0}};
}

QJsonObject TranscriberServer::loadVad(const QJsonObject& request) {
    const QByteArray path = request.value("model").toString().toUtf8();
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = 1;
    params.use_gpu = false;
    whisper_vad_context* vad = whisper_vad_init_from_file_with_params(path.constData(), params);
    if (!vad) return failure(QStringLiteral("음성 구간 감지 모델을 불러오지 못했습니다: ") + QString::fromUtf8(path));
    // Same order as in load(): a failed load keeps the detector already in place.
    if (vad_) whisper_vad_free(vad_);
    vad_ = vad;
    return {{"ok", true}};
}

QJsonObject TranscriberServer::detectSpeech(const QJsonObject& request, const std::vector<float>& samples) {
    if (!vad_) return failure(QStringLiteral("speech detector not loaded"));
    whisper_vad_params params = whisper_vad_default_params();
    params.threshold = float(request.value("threshold").toDouble(0.5));
    params.min_speech_duration_ms = request.value("minSpeechMs").toInt(150);
    params.min_silence_duration_ms = request.value("minSilenceMs").toInt(750);
    params.max_speech_duration_s = float(request.value("maxSpeechS").toDouble(14.0));
    params.speech_pad_ms = request.value("speechPadMs").toInt(100);
    QJsonArray spans;
    // Empty audio skips the detector and answers ok with no spans.
    if (!samples.empty()) {
        whisper_vad_segments* segments =
            whisper_vad_segments_from_samples(vad_, params, samples.data(), int(samples.size()));
        if (!segments) return failure(QStringLiteral("speech detection failed"));
        const int n = whisper_vad_segments_n_segments(segments);
        for (int i = 0; i < n; ++i) {
            // The detector reports centiseconds.
            spans.append(QJsonArray{double(whisper_vad_segments_get_segment_t0(segments, i)) / 100.0,
                                    double(whisper_vad_segments_get_segment_t1(segments, i)) / 100.0});
        }
        whisper_vad_free_segments(segments);
    }
    return {{"ok", true}, {"spans", spans}};
}

QJsonObject TranscriberServer::transcribe(const QJsonObject& request, const std::vector<float>& samples) {
    if (!ctx_) return failure(QStringLiteral("model not loaded"));
    // Has to live until whisper_full returns, because p.language points into this string.
    const std::string language = request.value("language").toString("ko").toStdString();

    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // A request for zero or negative threads still gets one.
    p.n_threads = std::max(1, request.value("threads").toInt(1));
    p.translate = false;
    p.language = language.c_str();
    p.detect_language = false;
    // The context outlives the request; this keeps text decoded for an earlier one from prompting
    // this one.
    p.no_context = true;
    p.no_timestamps = false;
    p.token_timestamps = false;
    p.single_segment = false;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.suppress_blank = false;
    p.suppress_nst = false;
    p.max_initial_ts = 0; // no limit on the first timestamp
    // A decode that fails the thresholds below is tried again at a higher temperature, up to 1.0.
    // The defaults allow six tries: 0.0, 0.2, 0.4, 0.6, 0.8 and 1.0.
    p.temperature = float(request.value("temperature").toDouble(0.0));
    p.temperature_inc = float(request.value("temperatureIncrement").toDouble(0.2));
    p.greedy.best_of = request.value("bestOf").toInt(5);
    p.entropy_thold = float(request.value("compressionRatioThreshold").toDouble(2.4));
    p.logprob_thold = float(request.value("logProbThreshold").toDouble(-1.0));
    p.no_speech_thold = float(request.value("noSpeechThreshold").toDouble(0.6));

    if (whisper_full(ctx_, p, samples.data(), int(samples.size())) != 0)
        return failure(QStringLiteral("whisper_full failed"));

    QJsonArray segments;
    // Ids below the end-of-text token are ordinary text, so this one comparison separates them
    // from the rest.
    const whisper_token eot = whisper_token_eot(ctx_);
    const int n = whisper_full_n_segments(ctx_);
    for (int i = 0; i < n; ++i) {
        // The ratio is taken over these UTF-8 bytes, not over characters; a Hangul syllable counts
        // as three.
        const QByteArray text(whisper_full_get_segment_text(ctx_, i));
        double logprob = 0;
        int tokens = 0;
        const int nt = whisper_full_n_tokens(ctx_, i);
        for (int j = 0; j < nt; ++j) {
            const whisper_token_data data = whisper_full_get_token_data(ctx_, i, j);
            if (data.id >= eot) continue; // special and timestamp tokens
            logprob += double(data.plog);
            ++tokens;
        }
        // Log probabilities of -0.2 and -0.4 average to -0.3. A segment without text tokens gets
        // 0.
        const double avgLogprob = tokens > 0 ? logprob / tokens : 0;
        // JSON has no infinity or NaN, so a non-finite average is sent as a very low number and
        // the field stays numeric.
        segments.append(QJsonObject{
            // Segment times are in centiseconds.
            {"start", double(whisper_full_get_segment_t0(ctx_, i)) / 100.0},
            {"end", double(whisper_full_get_segment_t1(ctx_, i)) / 100.0},
            {"text", QString::fromUtf8(text)},
            {"avgLogprob", std::isfinite(avgLogprob) ? avgLogprob : -1e9},
            {"compressionRatio", compressionRatio(text)},
            {"noSpeechProb", double(whisper_full_get_segment_no_speech_prob(ctx_, i))},
        });
    }
    return {{"ok", true}, {"segments", segments}};
}

} // namespace vt
