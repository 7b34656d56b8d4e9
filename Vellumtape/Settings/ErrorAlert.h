#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vt {

// The error alert of the settings' actions (a failed move, a failed save, a login-item
// switch that did not take). Tests replace `presenter` to see the messages.
struct ErrorAlert {
    static void show(const QString& message, QWidget* parent = nullptr);
    static std::function<void(const QString& message, QWidget* parent)> presenter;
};

} // namespace vt
