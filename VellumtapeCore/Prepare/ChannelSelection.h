#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace vt {

// Which of the two streams a capture uses: the microphone ("mic") and the system
// output ("sys").
struct ChannelSelection {
    bool mic = false;
    bool system = false;

    // "mic" first when used, then "sys".
    QStringList streams() const;
    bool isEmpty() const { return !mic && !system; }

    // {"mic": Bool, "system": Bool}; reading needs both keys as Booleans.
    QByteArray toJson() const;
    static std::optional<ChannelSelection> fromJson(const QByteArray& json);

    friend bool operator==(const ChannelSelection&, const ChannelSelection&) = default;
};

} // namespace vt
