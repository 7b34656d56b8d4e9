#include "Vellumtape/Viewer/SpeakerPalette.h"

namespace vt {

const std::array<QColor, 8>& SpeakerPalette::colors() {
    // blue, green, orange, purple, pink, teal, red, indigo
    static const std::array<QColor, 8> list{QColor(0x00, 0x7A, 0xFF), QColor(0x34, 0xC7, 0x59), QColor(0xFF, 0x95, 0x00),
                                            QColor(0xAF, 0x52, 0xDE), QColor(0xFF, 0x2D, 0x55), QColor(0x30, 0xB0, 0xC7),
                                            QColor(0xFF, 0x3B, 0x30), QColor(0x58, 0x56, 0xD6)};
    return list;
}

} // namespace vt
