#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QTimer;


namespace vt {

// The small dark note that tells what a global shortcut did: 220 × 36, 8 px off the status
// icon on the side away from its panel (below an icon at the top, above one at the bottom),
// or 16 px in from the top-right corner of the primary screen's free area, for 1.5 s.
// A new note within that time replaces the text and starts the 1.5 s again. It never
// takes the focus.
class HotkeyToast {
public:
    static constexpr int width = 220;
    static constexpr int height = 36;
    static constexpr int visibleMs = 1500;

    HotkeyToast();
    ~HotkeyToast();

    void show(const QString& text, const std::optional<QRect>& item);

    // For tests and diagnostics.
    QString text() const;
    bool isVisible() const;
    QWidget* panel() const { return panel_; }
    // Beside the icon on a screen and its free area (what the panels leave), wholly within
    // the free area; without an icon 16 px in from the free area's top-right corner.
    static QPoint position(const std::optional<QRect>& item, const QRect& screen, const QRect& free);

private:
    QPointer<QWidget> panel_;
    QLabel* label_ = nullptr;
    QTimer* hide_ = nullptr;
};

} // namespace vt
