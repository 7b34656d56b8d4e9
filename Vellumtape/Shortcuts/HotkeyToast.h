#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QTimer;


namespace vt {

// The small dark note that tells what a global shortcut did: 220 × 36, 8 px below the
// status icon (or 16 px in from the top-right corner of the primary screen), for 1.5 s.
// A new note within that time replaces the text and starts the 1.5 s again. It never
// takes the focus.
class HotkeyToast {
public:
    static constexpr int width = 220;
    static constexpr int height = 36;
    static constexpr int visibleMs = 1500;

    HotkeyToast();
    ~HotkeyToast();

    void show(const QString& text, const std::optional<QRect>& below);

    // For tests and diagnostics.
    QString text() const;
    bool isVisible() const;
    QWidget* panel() const { return panel_; }
    // Below the icon (kept within `screenArea` when that is valid), or 16 px in from the
    // top-right corner of `screenArea`.
    static QPoint position(const std::optional<QRect>& below, const QRect& screenArea);

private:
    QPointer<QWidget> panel_;
    QLabel* label_ = nullptr;
    QTimer* hide_ = nullptr;
};

} // namespace vt
