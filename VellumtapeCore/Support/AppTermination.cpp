#include "VellumtapeCore/Support/AppTermination.h"

#include <QCoreApplication>

namespace vt {

void AppTermination::terminate() {
    // quit() would first send every window a close event, which a window may refuse.
    QCoreApplication::exit(0);
}

} // namespace vt
