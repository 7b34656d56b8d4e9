#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

// One target of a send as the kept transcript remembers it: written before its request
// leaves and again with its outcome, so that a send cut short by a crash or a time-out is
// never taken for one that did not go out.
struct KeptSend {
    enum class Outcome {
        inFlight, // the request left or was about to; no answer was seen
        sent,     // the server accepted it
        unknown,  // it may have arrived: a time-out, a lost connection, a crash while in flight
        failed,   // it did not go out (no connection, or the server refused it)
    };

    std::optional<QUuid> workflow; // none: the delivery call
    QString name;                  // as the footer names it: "Slack DM" or the workflow's name
    QString deliveryId;            // the same on every try of this transcript and target
    Outcome outcome = Outcome::inFlight;
    QString text; // the reply's line or the failure's description, when there was one

    // A request that was under way when the program ended may have arrived.
    bool mayHaveArrived() const { return outcome == Outcome::inFlight || outcome == Outcome::unknown; }
    friend bool operator==(const KeptSend&, const KeptSend&) = default;
};

} // namespace vt
