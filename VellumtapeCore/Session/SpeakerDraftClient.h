#pragma once

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Transcription/TranscriptionError.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

struct HttpRequest;

// The application's side of the workflow server's speaker-draft webhooks: submit a draft
// job ("speaker-draft") and poll it ("speaker-draft-status") until it is done, failed or
// unknown, or the deadline passes. Keeps nothing between calls. Failures are thrown as
// TranscriptionError, ReplyDecodingError (a body that is not JSON) or CancelledError.
class SpeakerDraftClient {
public:
    using IdTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Timing {
        int requestTimeoutMs = 60000;
        double pollIntervalSeconds = 3;
        double pollLimitSeconds = 600;
        // Seconds on a monotonic clock; the real one when empty.
        std::function<double()> now;
        // Waits the given seconds; throws CancelledError once the token is cancelled.
        std::function<QCoro::Task<void>(double seconds, CancelToken cancel)> sleep;
    };

    SpeakerDraftClient(); // the configured workflow server, without an id token
    // `idToken`: the user's Google id token for the header, or nothing; none sent when
    // empty.
    SpeakerDraftClient(QUrl baseUrl, Timing timing, IdTokenSource idToken = {});

    QCoro::Task<QString> request(QString transcript, QStringList labels, QHash<QString, QString> fixed,
                                 QStringList attendees, QStringList keywords, QString instructions,
                                 CancelToken cancel = {}) const;
    QCoro::Task<QJsonObject> status(QString draftId, CancelToken cancel = {}) const;
    QCoro::Task<QJsonObject> poll(QString draftId, CancelToken cancel = {}) const;

    // The JSON body of a submission.
    static QByteArray requestBody(const QString& transcript, const QStringList& labels,
                                  const QHash<QString, QString>& fixed, const QStringList& attendees,
                                  const QStringList& keywords, const QString& instructions);

    struct State;

private:
    std::shared_ptr<const State> state_;
};

} // namespace vt
