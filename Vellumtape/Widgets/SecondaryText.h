#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

class QWidget;

namespace vt {

// The colour of every text a step quieter than the window's own: times, counts, captions,
// hints. It is the window's text colour mixed toward the background, as far as it still
// reads at `minimumRatio` against both the window's and the views' background, so it
// follows each palette (light, dark, high contrast) instead of a fixed grey or the
// palette's placeholder colour (black at half strength on Breeze Dark). Placeholders of
// empty fields keep the palette's own placeholder colour.
struct SecondaryText {
    static constexpr double minimumRatio = 4.5;
    // How much of the text colour the mix holds where that already reads well enough.
    static constexpr double usualStrength = 0.6;

    // `text` mixed toward the first of `grounds`, at `usualStrength` or more, the least
    // that keeps `minimumRatio` (with a little to spare for the screen's rounding) against
    // each of them; opaque. Where even `text` itself does not reach it, `text`.
    static QColor mixed(const QColor& text, std::initializer_list<QColor> grounds);
    // The secondary colour of a palette's group: its window text over its window and base.
    static QColor color(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
    // Draws `widget`'s text in the secondary colour of the palette it inherits, and keeps
    // it so when that palette or the desktop's theme changes.
    static void apply(QWidget* widget);
};

} // namespace vt
