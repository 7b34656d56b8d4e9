#pragma once

#include "Vellumtape/Widgets/RoleColor.h"

class QWidget;

namespace vt {

// Draws a widget's text (a label, a button's title) in the colour of a role (RoleColor) over
// the palette it inherits, and keeps it so when that palette or the desktop's theme changes
// while the window is open. A colour its owner sets on the widget afterwards is left alone;
// `apply` with another role takes over again.
struct RoleText {
    static void apply(QWidget* widget, RoleColor::Role role);
    // The same on a tinted `fill` the widget paints behind its text (a badge).
    static void applyOn(QWidget* widget, RoleColor::Role role, const QColor& fill);
    // A label reads the same when its row is disabled; so does a control whose text says why
    // it is disabled ("외부 훅 (외부 주소 — 보낼 수 없음)") once it is marked so.
    static constexpr const char* explainsProperty = "vtTextExplains";
};

} // namespace vt
