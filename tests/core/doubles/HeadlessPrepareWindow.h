#pragma once

#include "VellumtapeCore/CaptureRoad/PrepareWindowHandle.h"

namespace vt {

// A range window without a face: the span it was opened over, both channels, no notes,
// and the start and cancel actions. It takes the whole span as the selection. Tests of
// the capture road drive it in place of the range window.
class HeadlessPrepareWindow : public PrepareWindowHandle {
public:
    explicit HeadlessPrepareWindow(PrepareRequest request) : request_(std::move(request)) {}

    static PrepareWindowFactory factory();

    void show() override { shown_ = true; }
    void orderOut() override { shown_ = false; }
    bool isShown() const { return shown_; }

    const PrepareRequest& request() const { return request_; }
    // The start action: hands the outcome over once, then closes.
    void begin();
    // The cancel action and the window's close.
    void cancel();
    PrepareModel::Outcome outcome() const;

private:
    void close();

    PrepareRequest request_;
    bool shown_ = false;
    bool finished_ = false;
};

} // namespace vt
