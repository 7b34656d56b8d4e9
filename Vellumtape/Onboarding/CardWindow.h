#pragma once

#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QVBoxLayout;
class QWidget;

namespace vt {

class OnboardingWindow;

// A small card window (the sign-in window, what's new) and its life, for the controller
// that owns it: a closable top-level window with a title, whose column of parts sets its
// size. A close by the user runs `onClose` until `dismiss()` hides the window without it;
// the window goes with its owner, telling nothing.
class CardWindow {
public:
    // `spacing`: between the column's parts.
    CardWindow(const QString& title, int spacing);
    ~CardWindow();
    CardWindow(const CardWindow&) = delete;
    CardWindow& operator=(const CardWindow&) = delete;

    QWidget* window() const;
    QVBoxLayout* column() const { return column_; }

    // Runs on every close the user makes (the title bar's button, or a button of closeOn()).
    void onClose(std::function<void()> closed);
    // `button` closes the window as the title bar's button does, whichever window is active.
    void closeOn(QAbstractButton* button);
    // The window takes the size of its parts again after they changed.
    void fit();
    // Fitted and centred on the screen: once the controller has built it.
    void place();
    // Hides the window for good, without running `onClose`.
    void dismiss();

private:
    std::unique_ptr<OnboardingWindow> window_;
    QVBoxLayout* column_;
};

} // namespace vt
