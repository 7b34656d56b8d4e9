/*
 * Sends a recording file to the bot's direct-message channel and then tries to show that channel
 * in the desktop client. send() gets a token from SlackUserAuth, signing in if need be, and hands
 * it to upload(), which passes the channel, the upload address and the file id from one request to
 * the next. An error up to the completing call fails the send; a failed team lookup or link
 * afterwards is only logged. A refused token is dropped from storage before the caller hears that
 * it expired.
 */
#include "VellumtapeCore/Slack/SlackDebriefUpload.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Slack/SlackAuthError.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vt {
namespace {

// A file the upload cannot read.
class DebriefFileError : public Error {
public:
    explicit DebriefFileError(const QString& detail) : Error(QStringLiteral("녹음 파일을 읽지 못했습니다: ") + detail) {}
};

bool isWorkspaceId(const QString& id) {
    // The plus sign also refuses an empty id.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]+$"));
    return pattern.match(id).hasMatch();
}

} // namespace

SlackDebriefUpload::SlackDebriefUpload(SlackUserAuth& auth, QString botMemberId, LinkOpener openLink)
    : auth_(auth), botMemberId_(std::move(botMemberId)), openLink_(std::move(openLink)) {}

std::optional<QUrl> SlackDebriefUpload::deepLink(const QString& teamId, const QString& channelId) {
    if (!isWorkspaceId(teamId) || !isWorkspaceId(channelId)) return std::nullopt;
    const QUrl url(QStringLiteral("slack://channel?team=") + teamId + QStringLiteral("&id=") + channelId, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

bool SlackDebriefUpload::isAcceptableUploadURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

bool SlackDebriefUpload::meansTokenInvalid(const QString& apiMessage) {
    return apiMessage == QLatin1String("invalid_auth") || apiMessage == QLatin1String("token_revoked") ||
           apiMessage == QLatin1String("account_inactive");
}

QCoro::Task<void> SlackDebriefUpload::send(QString filePath, QString title) {
    const QString token = co_await auth_.ensureToken();
    // C++ does not allow co_await inside a catch handler, so the handler just notes the refusal
    // and invalidate() is awaited after it.
    bool refused = false;
    try {
        co_await upload(filePath, title, token);
    } catch (const SlackAuthError& e) {
        // Other failures, such as an unreadable file or a refused byte upload, pass through
        // unchanged and leave the stored token alone.
        if (e.code() != SlackAuthErrorCode::api || !meansTokenInvalid(e.apiMessage())) throw;
        refused = true;
    }
    if (refused) {
        co_await auth_.invalidate();
        throw SlackAuthError::tokenExpired();
    }
}

QCoro::Task<void> SlackDebriefUpload::upload(QString filePath, QString title, QString token) {
    SlackAPI::Form openForm{{QStringLiteral("users"), botMemberId_}};
    const QString openMethod = QStringLiteral("conversations.open");
    const QJsonObject opened = co_await auth_.call(openMethod, token, std::move(openForm));
    // A missing or wrongly typed level turns into an empty object or an undefined value, so the
    // single isString test covers the whole path.
    const QJsonValue channelValue = opened.value(QLatin1String("channel")).toObject().value(QLatin1String("id"));
    if (!channelValue.isString())
        throw SlackAuthError::api(QStringLiteral("conversations.open"), QStringLiteral("channel.id 없음"));
    const QString channel = channelValue.toString();

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) throw DebriefFileError(file.errorString());
    // The whole file is held in memory, so the length announced for the ticket and the body sent
    // later come from the same bytes even if the file changes meanwhile.
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself and may return just part of the data, so the error state
    // has to be checked before the bytes are used.
    if (file.error() != QFileDevice::NoError) throw DebriefFileError(file.errorString());
    file.close();

    SlackAPI::Form ticketForm{{QStringLiteral("filename"), QFileInfo(filePath).fileName()},
                              {QStringLiteral("length"), QString::number(bytes.size())}};
    const QString ticketMethod = QStringLiteral("files.getUploadURLExternal");
    const QJsonObject ticket = co_await auth_.call(ticketMethod, token, std::move(ticketForm));
    const QJsonValue urlValue = ticket.value(QLatin1String("upload_url"));
    const QJsonValue fileIdValue = ticket.value(QLatin1String("file_id"));
    const QUrl uploadUrl(urlValue.toString(), QUrl::StrictMode);
    // The recording goes nowhere but to an https address (or this machine's loopback).
    if (!urlValue.isString() || !fileIdValue.isString() || !isAcceptableUploadURL(uploadUrl))
        throw SlackAuthError::api(QStringLiteral("files.getUploadURLExternal"), QStringLiteral("upload_url/file_id 없음"));

    // This request goes straight through HttpClient with no Authorization header, and the HTTP
    // status decides its success, unlike the API calls, which go by "ok".
    HttpRequest put;
    put.method = "POST";
    put.url = uploadUrl;
    put.headers.emplace_back("Content-Type", "application/octet-stream");
    put.body = bytes;
    put.timeoutMs = uploadTimeoutMs;
    const HttpResponse response = co_await HttpClient().send(std::move(put));
    if (!response.isSuccess()) {
        // The decoding happens when the result is assigned to the QString, so hasError must be
        // asked after that. A body that is not valid UTF-8 is dropped, leaving a message such as
        // "HTTP 500: "; a readable one is cut to errorExcerptLength characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString body = decoder.decode(response.body);
        if (decoder.hasError()) body.clear();
        throw SlackAuthError::api(QStringLiteral("upload"), QStringLiteral("HTTP ") + QString::number(response.status) +
                                                                QStringLiteral(": ") + body.left(errorExcerptLength));
    }

    // The file id from the ticket ties the uploaded bytes to the title and the channel; until this
    // call succeeds the upload is not completed into the channel.
    QJsonObject completion{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("id"), fileIdValue.toString()},
                                                                             {QStringLiteral("title"), title}}}},
                           {QStringLiteral("channel_id"), channel}};
    const QString completeMethod = QStringLiteral("files.completeUploadExternal");
    co_await auth_.call(completeMethod, token, std::nullopt, std::move(completion));
    // Integer division rounds the size down: 2,900,000 bytes are logged as 2MB, and less than a
    // million as 0MB.
    DebugLog::shared().record(QStringLiteral("Tessavin 전송 완료: ") + title + QStringLiteral(" (") +
                              QString::number(bytes.size() / 1000000) + QStringLiteral("MB, 채널 ") + channel +
                              QStringLiteral(")"));
    co_await openInSlack(channel, token);
}

QCoro::Task<void> SlackDebriefUpload::openInSlack(QString channel, QString token) {
    QString team;
    // The recording is already posted here, so a failed team lookup must not reach send(), where
    // the caller would take the upload for failed and might repeat it.
    try {
        team = co_await auth_.teamID(token);
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("Slack team id 조회 실패: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    const auto link = deepLink(team, channel);
    if (!link) co_return;
    // An empty opener is tested first, because calling an empty std::function throws.
    if (!openLink_ || !openLink_(*link))
        DebugLog::shared().record(QStringLiteral("Slack 딥링크 열기 실패: ") + link->toString());
}

} // namespace vt
