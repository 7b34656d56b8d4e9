/*
 * Hands a widget to RoleText with the secondary role fixed.
 */
#include "Vellumtape/Widgets/SecondaryText.h"

#include "Vellumtape/Widgets/RoleText.h"

namespace vt {

void SecondaryText::apply(QWidget* widget) { RoleText::apply(widget, RoleColor::Role::secondary); }

} // namespace vt
