#pragma once

// What the manual recording view and its small widgets share; nothing else includes this.

#include <QColor>
#include <QPalette>
#include <QWidget>

#include "Vellumtape/Widgets/RoleColor.h"

namespace vt::manualRecordViewInternal {

// A mark (not a text) in the window's text colour at `alpha`.
inline QColor tone(const QWidget* w, double alpha) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(float(alpha));
    return c;
}

// A text of `role` on the window (RoleColor).
inline QColor ink(const QWidget* w, RoleColor::Role role) { return RoleColor::of(role, w->palette()); }

inline const QColor recordRed(0xE5, 0x39, 0x35);
inline const QColor warnOrange(0xEF, 0x8A, 0x17);

} // namespace vt::manualRecordViewInternal

namespace vt {
using namespace manualRecordViewInternal;
} // namespace vt
