/*
 * Gives polling clients their clock, their cancellable wait and two ways to read a reply body:
 * bodyText answers bad input with empty text, parseJson with an exception.
 */
#include "VellumtapeCore/Transcription/WorkflowCall.h"

#include "VellumtapeCore/Transcription/TranscriptionError.h"

#include <QStringDecoder>

#include <qcorotimer.h>

#include <chrono>

namespace vt {

// Only the difference between two readings means something; the clock's zero point is unspecified.
double WorkflowCall::monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QCoro::Task<void> WorkflowCall::cancellableSleep(double seconds, CancelToken cancel) {
    using namespace std::chrono;
    // A fixed end time keeps late timer wake-ups from adding up over the steps: 0.25 s is waited
    // as about 100, 100 and 50 ms.
    const auto until = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    for (;;) {
        // Checked before the time left, so a cancelled token throws even when the wait is zero or
        // negative.
        cancel.throwIfCancelled();
        const auto left = until - steady_clock::now();
        if (left <= steady_clock::duration::zero()) co_return;
        co_await QCoro::sleepFor(std::min<steady_clock::duration>(left, milliseconds(100)));
    }
}

QString WorkflowCall::bodyText(const QByteArray& body) {
    // Stateless, so a character cut off at the end of the body counts as an error instead of being
    // held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

QJsonDocument WorkflowCall::parseJson(const QByteArray& body) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ReplyDecodingError(QStringLiteral("JSON이 아닙니다 (%1)").arg(error.errorString()));
    return doc;
}

} // namespace vt
