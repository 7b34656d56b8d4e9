#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <qcorotask.h>

#include <optional>
#include <vector>

namespace vt {

enum class TranscriberErrorCode {
    failedToStart, // the child program could not be started
    crashed,       // the child ended while a request was open
    failed,        // the child answered with an error
};

class TranscriberError : public CodedError<TranscriberErrorCode> {
public:
    using CodedError::CodedError;
    static TranscriberError failedToStart(const QString& detail);
    static TranscriberError crashed();
    static TranscriberError failed(const QString& detail);
};

// Client of one vellumtape-transcriber child process (protocol in
// Transcriber/TranscriberServer.h). Requests are answered one at a time in the order sent.
// The child is started on the first request; when it dies, every open request fails with
// `crashed` and the next request starts a fresh child, which first gets the preamble (the
// requests that load its models) again. Main thread only; outlives the calls made on it.
class TranscriberProcess : public QObject {
    Q_OBJECT
public:
    explicit TranscriberProcess(QString program = defaultProgram(), QObject* parent = nullptr);
    ~TranscriberProcess() override;

    // The child program: $VELLUMTAPE_TRANSCRIBER, else "vellumtape-transcriber" in the
    // application's own folder.
    static QString defaultProgram();
    // The speech detector's weights: $VELLUMTAPE_VAD_MODEL, else "silero-vad.ggml" beside
    // the child program.
    static QString defaultVadModel();

    // Requests sent to every new child before anything else; their failures fail the
    // request that started the child.
    void setPreamble(QList<QJsonObject> requests) { preamble_ = std::move(requests); }

    // Sends one request (with 16 kHz mono samples when given) and returns the child's
    // answer; throws TranscriberError when the child cannot start, dies, or answers
    // {"ok": false}.
    QCoro::Task<QJsonObject> request(const QJsonObject& header, const std::vector<float>& samples = {});

    // Process id of the running child, 0 when none runs.
    qint64 processId() const;
    bool isRunning() const;

signals:
    // A request has been handed to the child (its "op").
    void requestSent(const QString& op);
    // A request was answered or failed (internal: wakes the waiting coroutines).
    void settled();

private:
    struct Outcome {
        bool done = false;
        QJsonObject reply;
        std::optional<TranscriberError> error;
    };
    quint64 send(const QJsonObject& header, const std::vector<float>& samples);
    void ensureStarted();
    void onReadyRead();
    void onEnded();
    // Marks every request still with the child as failed with `error` and wakes the waiters.
    void failInFlight(const TranscriberError& error);
    // Ends the child at once and fails what it still held with `error`.
    void retire(const TranscriberError& error);

    QString program_;
    QList<QJsonObject> preamble_;
    QProcess* process_ = nullptr;
    QByteArray buffer_;
    QList<quint64> inFlight_; // ids in the order their answers will come
    QHash<quint64, Outcome> outcomes_;
    QList<quint64> preambleIds_;
    quint64 nextId_ = 1;
};

} // namespace vt
