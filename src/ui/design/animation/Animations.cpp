/*
 * Keeps one process-wide flag, on at start, behind both functions.
 */
#include "ui/design/animation/Animations.hpp"

namespace velto {
namespace {
bool animationsOn = true;
}

bool Animations::enabled() { return animationsOn; }

void Animations::setEnabled(bool on) { animationsOn = on; }

}  // namespace velto
