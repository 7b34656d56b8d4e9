#pragma once

#include <functional>

namespace vt {

class ManualRecordWindowController;
class Preferences;

// The practice of the manual-only mode: the real manual recording window over a real model
// whose hooks the practice fakes (SampleManualPractice). Stopping hands over to the practice
// range selection and viewer through `onMinutes`; the window stays with its transcript.
struct SampleManualSession {
    // Shows the window and returns its controller (the caller keeps it while it is open).
    // `preferences`: where the window's prompt editor keeps the assistant's instructions.
    static ManualRecordWindowController* present(Preferences& preferences, std::function<void()> onSettings,
                                                 std::function<void()> onMinutes, std::function<void()> onClose,
                                                 std::function<void()> onUploadFile = {});
};

} // namespace vt
