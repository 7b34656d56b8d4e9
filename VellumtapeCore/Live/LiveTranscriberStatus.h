#pragma once

#include <QString>

namespace vt {

// The state of the live transcript that the manual-recording window shows: set by the
// live transcriber, held by the window's model.
struct LiveTranscriberStatus {
    enum class Kind { connecting, live, reconnecting, failed, stopped };
    Kind kind = Kind::stopped;
    int attempt = 0; // reconnecting: 1 to 5
    QString message; // failed: the reason

    static LiveTranscriberStatus connecting() { return {Kind::connecting, 0, {}}; }
    static LiveTranscriberStatus live() { return {Kind::live, 0, {}}; }
    static LiveTranscriberStatus reconnecting(int attempt) { return {Kind::reconnecting, attempt, {}}; }
    static LiveTranscriberStatus failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
    static LiveTranscriberStatus stopped() { return {Kind::stopped, 0, {}}; }

    bool operator==(const LiveTranscriberStatus&) const = default;
};

} // namespace vt
