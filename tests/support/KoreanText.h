#pragma once

#include "VellumtapeCore/Support/KoreanParticle.h"

#include <QString>

namespace vt::test {

// A text as it reads: without the joiners that keep a particle on its word's line.
inline QString plain(QString text) { return text.remove(QChar(KoreanParticle::joiner)); }

} // namespace vt::test
