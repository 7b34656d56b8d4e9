#pragma once

#include "VellumtapeCore/Support/Error.h"

namespace vt {

enum class SlackAuthErrorCode { api, clientNotConfigured, cancelled, tokenExpired, browserNotOpened };

// Every failure of the chat-workspace sign-in and of its Web API calls.
class SlackAuthError : public CodedError<SlackAuthErrorCode> {
public:
    // The workspace refused `method` ("upload" for the byte upload) with `message`.
    static SlackAuthError api(const QString& method, const QString& message);
    static SlackAuthError clientNotConfigured();
    static SlackAuthError cancelled();
    static SlackAuthError tokenExpired();
    // The desktop could not open the workspace's sign-in page.
    static SlackAuthError browserNotOpened();

    const QString& method() const { return method_; }
    const QString& apiMessage() const { return apiMessage_; }

private:
    SlackAuthError(SlackAuthErrorCode code, QString text, QString method = {}, QString apiMessage = {});
    QString method_;
    QString apiMessage_;
};

} // namespace vt
