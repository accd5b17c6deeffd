#pragma once

#include <cstdint>

#include <QPointF>

namespace velto {

// The global input facts that the drop shelf polls, whichever application has the focus, even
// while another application drags: the X11 server's in the application (X11ShelfProbe), a fake
// in tests.
struct ShelfInput {
  std::uint32_t modifiers = 0;  // held keys, in ShelfShortcut's bits
  bool leftButton = false;
  // Grows by one each time some application starts a drag (ours too).
  std::uint64_t dragCount = 0;
  // A compositing manager runs now: the panel may be translucent. It can come and go at any
  // time (a desktop switching its effects off), so it is part of every read.
  bool composited = false;
};

class ShelfProbe {
 public:
  virtual ~ShelfProbe() = default;
  // Called when the poll starts (true) and stops (false): what the probe listens to between
  // reads is listened to only while the shelf polls.
  virtual void watch(bool on) = 0;
  // Cheap enough for twenty calls a second.
  virtual ShelfInput read() = 0;
  // The pointer in device-independent pixels of the virtual desktop.
  virtual QPointF pointer() = 0;
};

}  // namespace velto
