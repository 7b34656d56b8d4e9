#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

namespace vt {

// The colour of a text of one role, made strong enough against the background it is drawn
// on, by the contrast measure of the Web Content Accessibility Guidelines: 4.5:1 for text,
// 3:1 for a mark that must be seen (a bar, a dot). Each role keeps its own hue (an orange
// warning stays orange) and only its lightness moves, darker on a light background and
// lighter on a dark one, as little as it takes. Everything here is a pure function of the
// palette: views ask again when they paint, so a palette switched while they are open
// (light to dark) is followed.
struct RoleColor {
    enum class Role {
        // times, counts, captions and hints: the window's text a step quieter
        secondary,
        // something to look at: a failed preview, a missing permission
        warning,
        // done, delivered, checked
        success,
        // failed
        failure,
        // links and the accent colour used as text ("지금", a cited time)
        link,
    };

    static constexpr double textRatio = 4.5;
    static constexpr double itemRatio = 3.0;
    // How much of the text colour a secondary text holds where that already reads well enough.
    static constexpr double secondaryStrength = 0.6;

    // `color` (laid over the first ground when translucent) with its hue and saturation and
    // the lightness nearest its own that reaches `ratio` against every one of `grounds`,
    // with a little to spare for the screen's 8-bit rounding; opaque. Where no lightness
    // reaches it, the one that goes farthest (black or white).
    static QColor readable(const QColor& color, std::initializer_list<QColor> grounds, double ratio = textRatio);
    // `text` mixed toward the first of `grounds`, at `secondaryStrength` or more, the least
    // that reads at `ratio` against each of them; opaque. A `text` that itself does not
    // reach it is not faded but made readable.
    static QColor quieter(const QColor& text, std::initializer_list<QColor> grounds, double ratio = textRatio);

    // The role's own colour before it is made readable: the palette's accent for links.
    static QColor hue(Role role, const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
    // A text of `role` on the palette's window and views (a label, a list row).
    static QColor of(Role role, const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
    // A text of `role` on `fill` (a tinted badge, a calendar event's translucent block)
    // laid over the palette's window.
    static QColor on(Role role, const QPalette& palette, const QColor& fill,
                     QPalette::ColorGroup group = QPalette::Active);
    // A solid `fill` behind a text of `text` (a white number on an accent disc, a pill):
    // its own hue at the lightness nearest its own under which the text reads.
    static QColor fillUnder(const QColor& fill, const QColor& text = Qt::white) { return readable(fill, {text}); }
    // `palette` with the placeholder of empty fields in the views' secondary colour: the
    // palettes give it as the text at half strength, which on Breeze Dark is black on black.
    static QPalette withReadablePlaceholder(QPalette palette);
    // `palette` for a menu whose disabled items are read, not only passed over (a first line
    // that says why nothing records yet): their text in the secondary colour on the menu's
    // ground, still a step quieter than the items that can be chosen. The styles give it as
    // a faint grey (Fusion's #bebebe on its white menu, 1.86:1).
    static QPalette withReadableDisabled(QPalette palette);
    // A mark of `role` (not text) that must be seen at `itemRatio` on `ground`.
    static QColor mark(const QColor& color, const QColor& ground);
};

} // namespace vt
