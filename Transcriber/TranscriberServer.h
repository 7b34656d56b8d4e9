#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <cstdio>
#include <vector>

struct whisper_context;
struct whisper_vad_context;

namespace vt {

// The request loop of vellumtape-transcriber. The app writes requests to its standard
// input and reads one answer line per request from its standard output:
//   request: one line of JSON {"op": ..., "samples": N, ...} followed, when N > 0, by
//            N little-endian 32-bit floats (16 kHz mono audio); instead of samples, "vad"
//            and "transcribe" may name an audio file ("file": path), which the child
//            decodes itself (as 16 kHz mono) and answers with its sample count ("samples");
//            a file that does not open or breaks off fails the request;
//   answer:  one line of JSON {"ok": true, ...} or {"ok": false, "error": "..."}.
// Operations: "load" (speech engine model), "loadVad" (speech detector weights), "vad"
// (speech spans in seconds), "transcribe" (segments), "ping".
class TranscriberServer {
public:
    TranscriberServer(std::FILE* in, std::FILE* out);
    ~TranscriberServer();

    // Serves requests until the input ends. Returns the process exit code.
    int run();

private:
    QJsonObject handle(const QJsonObject& request, const std::vector<float>& samples);
    QJsonObject handleAudio(const QJsonObject& request, const std::vector<float>& samples);
    QJsonObject load(const QJsonObject& request);
    QJsonObject loadVad(const QJsonObject& request);
    QJsonObject detectSpeech(const QJsonObject& request, const std::vector<float>& samples);
    QJsonObject transcribe(const QJsonObject& request, const std::vector<float>& samples);
    bool readLine(QByteArray& line);
    void answer(const QJsonObject& reply);

    std::FILE* in_;
    std::FILE* out_;
    whisper_context* ctx_ = nullptr;
    whisper_vad_context* vad_ = nullptr;
};

} // namespace vt
