#pragma once

#include <vector>

namespace vt {

// 48 kHz mono to 16 kHz mono: a windowed-sinc low-pass below the new Nyquist frequency,
// then every third sample. What the speech engine and detector read.
struct Downsample16k {
    static std::vector<float> from48k(const std::vector<float>& samples);
};

} // namespace vt
