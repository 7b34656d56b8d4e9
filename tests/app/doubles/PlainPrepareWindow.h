#pragma once

#include "VellumtapeCore/CaptureRoad/PrepareWindowHandle.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vt {

// A plain range window: the span it was opened over, the two channels, attendees and
// keywords as comma-separated text, and "전사 시작" / "취소". It takes the whole span as
// the selection. Tests of the capture controller drive it in place of the range window.
class PlainPrepareWindow : public PrepareWindowHandle {
public:
    explicit PlainPrepareWindow(PrepareRequest request);
    ~PlainPrepareWindow() override;

    static PrepareWindowFactory factory();

    void show() override;
    void orderOut() override;

    QWidget* widget() const;
    const PrepareRequest& request() const { return request_; }
    // The start action: hands the outcome over once, then closes.
    void begin();
    // The cancel action and the window's close.
    void cancel();
    PrepareModel::Outcome outcome() const;

private:
    class View;
    void close();

    PrepareRequest request_;
    QPointer<View> view_;
    QCheckBox* mic_ = nullptr;
    QCheckBox* system_ = nullptr;
    QLineEdit* attendees_ = nullptr;
    QLineEdit* keywords_ = nullptr;
    bool finished_ = false;
};

} // namespace vt
