#include "Widgets/SecondaryText.h"

#include "Widgets/RoleText.h"

namespace vt {

void SecondaryText::apply(QWidget* widget) { RoleText::apply(widget, RoleColor::Role::secondary); }

} // namespace vt
