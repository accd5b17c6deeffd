/*
 * The first verdict stored in took_ is final: every method leaves it alone afterwards, and newer_
 * can only be set after a cancel.
 */
#include "platform/qt/WaylandWriteAnswer.hpp"

namespace velto {

void WaylandWriteAnswer::changed(bool ours) {
  if (took_) return;
  if (cancelled_) {
    newer_ = true;
  } else if (ours) {
    took_ = true;
  } else {
    cancelled_ = true;
  }
}

void WaylandWriteAnswer::limitReached() {
  if (took_) return;
  took_ = cancelled_ ? newer_ : true;
}

void WaylandWriteAnswer::batchEnded() {
  if (cancelled_ && !took_) took_ = newer_;
}

}  // namespace velto
