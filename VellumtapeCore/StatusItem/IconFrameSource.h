#pragma once

#include <QRect>

#include <optional>

namespace vt {

// Where the status item's icon stands on screen now, for what shows beside it (the hot
// keys' toast): none while the item is hidden or unplaced.
class IconFrameSource {
public:
    virtual ~IconFrameSource() = default;
    virtual std::optional<QRect> iconFrame() const = 0;
};

} // namespace vt
