#pragma once

#include "VellumtapeCore/CaptureFlow/SessionJobModel.h"

#include <exception>

namespace vt {

// The failed phase of a capture's error: the window shows its text without a server's own
// words, and "오류 복사" copies the whole description.
SessionJobPhase failedPhase(const std::exception_ptr& error);

} // namespace vt
