#pragma once

#include "Vellumtape/Widgets/RoleColor.h"

#include <QColor>
#include <QPalette>

#include <initializer_list>

class QWidget;

namespace vt {

// The secondary role of RoleColor, by its short name: the colour of every text a step
// quieter than the window's own (times, counts, captions, hints). It is the window's text
// colour mixed toward the background, as far as it still reads at `minimumRatio` against
// both the window's and the views' background, so it follows each palette (light, dark,
// high contrast) instead of a fixed grey or the palette's placeholder colour (black at half
// strength on Breeze Dark). Placeholders of empty fields keep the palette's own colour.
struct SecondaryText {
    static constexpr double minimumRatio = RoleColor::textRatio;

    static QColor mixed(const QColor& text, std::initializer_list<QColor> grounds) {
        return RoleColor::quieter(text, grounds);
    }
    // The secondary colour of a palette's group: its window text over its window and base.
    static QColor color(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active) {
        return RoleColor::of(RoleColor::Role::secondary, palette, group);
    }
    // Draws `widget`'s text in the secondary colour of the palette it inherits, and keeps
    // it so when that palette or the desktop's theme changes (RoleText).
    static void apply(QWidget* widget);
};

} // namespace vt
