#pragma once

#include "VellumtapeCore/Live/LiveTokenSource.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

class GoogleAuth;

// The live mode's two webhooks of the workflow server: "live-token" issues the token of
// one realtime session, "live-summary" answers a question about the meeting so far.
// Failures are thrown: TranscriptionError (unreachable, server error, empty token) or
// ReplyDecodingError (a reply that is not the JSON expected). Keeps nothing between calls.
class LiveClient : public LiveTokenSource {
public:
    using IdTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    struct AnswerResult {
        QString text;
    };

    static constexpr int tokenTimeoutMs = 20000;
    static constexpr int answerTimeoutMs = 90000;
    static const QString emptyToken; // "토큰이 비어 있습니다"

    // The workflow server and the account's header token (LiveClient::over).
    LiveClient(QUrl baseUrl, IdTokenSource idToken);
    // The configured workflow server with the account's id token.
    static LiveClient over(GoogleAuth& account);

    QCoro::Task<QString> fetchRealtimeToken() const override;
    QCoro::Task<AnswerResult> ask(QString text, QString question, QList<QPair<QString, QString>> history,
                                  QStringList attendees, QStringList keywords, QString instructions) const;

    static QByteArray askBody(const QString& text, const QString& question,
                              const QList<QPair<QString, QString>>& history, const QStringList& attendees,
                              const QStringList& keywords, const QString& instructions);

private:
    QUrl baseUrl_;
    IdTokenSource idToken_;
};

} // namespace vt
