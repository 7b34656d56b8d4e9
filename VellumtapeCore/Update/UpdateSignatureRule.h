#pragma once

#include <QString>

#include <optional>

namespace vt {

// Whether a downloaded release may be installed: its detached signature must come from
// the key built into the running application (same key id) and must verify.
struct UpdateSignatureRule {
    struct Verdict {
        bool accepted = false;
        QString reason; // when rejected
        static Verdict accept() { return {true, {}}; }
        static Verdict reject(QString reason) { return {false, std::move(reason)}; }
        bool operator==(const Verdict&) const = default;
    };
    // Rules in order: no key in the running app, no key id in the signature, another key
    // id, a signature that does not verify; otherwise accept.
    static Verdict verdict(const std::optional<QString>& runningKeyId, const std::optional<QString>& stagedKeyId,
                           bool verifyPassed);
};

} // namespace vt
