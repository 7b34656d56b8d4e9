#include "Vellumtape/Widgets/RoleColor.h"

#include "Vellumtape/Widgets/ColorContrast.h"

#include <array>
#include <cmath>
#include <mutex>

namespace vt {

namespace {

// Screens and images hold 8-bit channels: a little to spare over the rounding.
constexpr double spare = 0.05;

bool readsOn(const QColor& c, std::initializer_list<QColor> grounds, double wanted) {
    for (const QColor& g : grounds)
        if (ColorContrast::ratio(c, QColor(g.rgb())) < wanted) return false;
    return true;
}

// The fixed hues of the roles that are not the palette's own, as they read on white.
const QColor warningHue(0xE6, 0x7E, 0x22);
const QColor successHue(0x2E, 0x9E, 0x4F);
const QColor failureHue(0xD7, 0x3A, 0x49);

// Painted lists ask at every paint of every row: the last few answers are kept.
struct Asked {
    int role = -1;
    QRgb text = 0, window = 0, base = 0, fill = 0;
    QColor answer;
};

} // namespace

QColor RoleColor::readable(const QColor& color, std::initializer_list<QColor> grounds, double ratio) {
    if (grounds.size() == 0) return color;
    const QColor base = QColor(grounds.begin()->rgb());
    const QColor start = ColorContrast::over(color, base);
    const double wanted = ratio + spare;
    if (readsOn(start, grounds, wanted)) return start;
    // Away from the first ground: darker on a light one, lighter on a dark one.
    const bool darker = ColorContrast::ratio(Qt::black, base) >= ColorContrast::ratio(Qt::white, base);
    float h = 0, s = 0, l = 0, a = 0;
    start.getHslF(&h, &s, &l, &a);
    const int from = int(std::lround(l * 255));
    for (int step = 1; step <= 255; ++step) {
        const int level = darker ? from - step : from + step;
        if (level < 0 || level > 255) break;
        const QColor c = QColor::fromHslF(h, s, float(level) / 255.0f).toRgb();
        if (readsOn(c, grounds, wanted)) return c;
    }
    return darker ? QColor(Qt::black) : QColor(Qt::white);
}

QColor RoleColor::quieter(const QColor& text, std::initializer_list<QColor> grounds, double ratio) {
    if (grounds.size() == 0) return text;
    const QColor base = QColor(grounds.begin()->rgb());
    const QColor ink = ColorContrast::over(text, base);
    const double wanted = ratio + spare;
    for (int strength = int(std::lround(secondaryStrength * 255)); strength < 255; ++strength) {
        QColor c = ink;
        c.setAlpha(strength);
        const QColor shown = ColorContrast::over(c, base);
        if (readsOn(shown, grounds, wanted)) return shown;
    }
    // Even the text itself falls short (on a tinted fill): it is made to read, not faded.
    return readable(ink, grounds, ratio);
}

QColor RoleColor::hue(Role role, const QPalette& palette, QPalette::ColorGroup group) {
    switch (role) {
    case Role::secondary: return palette.color(group, QPalette::WindowText);
    case Role::warning: return warningHue;
    case Role::success: return successHue;
    case Role::failure: return failureHue;
    case Role::link: return palette.color(group, QPalette::Highlight);
    }
    return palette.color(group, QPalette::WindowText);
}

QColor RoleColor::of(Role role, const QPalette& palette, QPalette::ColorGroup group) {
    return on(role, palette, Qt::transparent, group);
}

QColor RoleColor::on(Role role, const QPalette& palette, const QColor& fill, QPalette::ColorGroup group) {
    const QColor window = palette.color(group, QPalette::Window), base = palette.color(group, QPalette::Base);
    const QColor text = hue(role, palette, group);
    static std::mutex lock;
    static std::array<Asked, 8> kept;
    static size_t next = 0;
    const std::scoped_lock guard(lock);
    for (const Asked& a : kept)
        if (a.role == int(role) && a.text == text.rgba() && a.window == window.rgba() && a.base == base.rgba() &&
            a.fill == fill.rgba())
            return a.answer;
    QColor answer;
    if (fill.alpha() == 0) {
        // Labels sit on the window, rows of lists and fields on the views' background.
        answer = role == Role::secondary ? quieter(text, {window, base}) : readable(text, {window, base});
    } else {
        const QColor ground = ColorContrast::over(fill, window);
        answer = role == Role::secondary ? quieter(text, {ground}) : readable(text, {ground});
    }
    kept[next] = {int(role), text.rgba(), window.rgba(), base.rgba(), fill.rgba(), answer};
    next = (next + 1) % kept.size();
    return answer;
}

QPalette RoleColor::withReadablePlaceholder(QPalette palette) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText,
                         quieter(palette.color(group, QPalette::Text), {palette.color(group, QPalette::Base)}));
    return palette;
}

QPalette RoleColor::withReadableDisabled(QPalette palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // Menus are drawn on the views' background (Fusion lightens it a little) or on the
    // window's (Breeze): readable on each.
    const QColor quiet = quieter(text, {base, base.lighter(108), palette.color(QPalette::Active, QPalette::Window)});
    // Fusion etches disabled text over a copy in the light colour, one pixel down and to
    // the right: on a dark menu a second line brighter than the first. The copy takes the
    // text's own colour.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Light})
        palette.setColor(QPalette::Disabled, role, quiet);
    return palette;
}

QColor RoleColor::mark(const QColor& color, const QColor& ground) { return readable(color, {ground}, itemRatio); }

} // namespace vt
