#pragma once

#include "VellumtapeCore/CaptureFlow/DebriefUpload.h"

#include <QUrl>

#include <functional>

namespace vt {

class SlackUserAuth;

// Posts a recording range as the user into the direct-message channel with the Tessavin
// bot: the channel is opened, an upload address asked for, the bytes sent there and the
// upload completed into the channel; the channel then opens in the desktop client
// through its deep link (best effort). A token the workspace refuses is forgotten, so
// the next upload signs in again.
class SlackDebriefUpload : public DebriefUpload {
public:
    // Asks the desktop to open a link; false when it could not.
    using LinkOpener = std::function<bool(const QUrl&)>;

    static constexpr int uploadTimeoutMs = 60000;
    static constexpr int errorExcerptLength = 200;

    SlackDebriefUpload(SlackUserAuth& auth, QString botMemberId, LinkOpener openLink);

    QCoro::Task<void> send(QString filePath, QString title) override;

    // "slack://channel?team=…&id=…", or nothing when an id is not made of upper-case
    // letters and digits alone (it would change the link's meaning).
    static std::optional<QUrl> deepLink(const QString& teamId, const QString& channelId);
    // The byte upload goes only to an absolute https address, or to this machine's
    // loopback interface (a local test workspace).
    static bool isAcceptableUploadURL(const QUrl& url);
    // The messages with which the workspace refuses a token that is no longer valid.
    static bool meansTokenInvalid(const QString& apiMessage);

private:
    QCoro::Task<void> upload(QString filePath, QString title, QString token);
    QCoro::Task<void> openInSlack(QString channel, QString token);

    SlackUserAuth& auth_;
    QString botMemberId_;
    LinkOpener openLink_;
};

} // namespace vt
