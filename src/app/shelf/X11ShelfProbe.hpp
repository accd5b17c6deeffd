#pragma once

#include <cstdint>
#include <memory>

#include "app/shelf/ShelfProbe.hpp"

struct xcb_connection_t;

namespace velto {

// The shelf's input facts from the X server, without focus or grabs:
// - held modifiers and the left button from a pointer query (on our own connection while
//   watching, so that its replies never wake Qt's event reader; else on Qt's), with the
//   modifier mapping telling which ModN holds Alt and Super (read again when it changes);
// - started drags as the count of new owners of the XdndSelection, reported by XFixes on a
//   connection of our own and drained at each read. Counting owner changes, not polling the
//   owner, sees a second drag from the same window.
// - whether a compositing manager runs, from the owner of _NET_WM_CM_S0: read when the watch
//   starts, then followed through XFixes on the same connection as it comes and goes.
// Lock, NumLock and AltGr never count.
class X11ShelfProbe final : public ShelfProbe {
 public:
  // None when Qt does not run on X11 or the server lacks XFixes.
  static std::unique_ptr<X11ShelfProbe> make();
  ~X11ShelfProbe() override;
  X11ShelfProbe(const X11ShelfProbe&) = delete;
  X11ShelfProbe& operator=(const X11ShelfProbe&) = delete;

  void watch(bool on) override;
  ShelfInput read() override;
  QPointF pointer() override;

 private:
  X11ShelfProbe(xcb_connection_t* qt, std::uint32_t root);
  void readModifierMapping();
  void drainEvents();

  xcb_connection_t* qt_;
  xcb_connection_t* events_ = nullptr;
  std::uint32_t root_;
  std::uint8_t xfixesEvent_ = 0;
  // The X modifier bits that stand for Alt and for Super.
  std::uint16_t altMask_ = 0;
  std::uint16_t superMask_ = 0;
  std::uint64_t drags_ = 0;
  std::uint32_t dndSelection_ = 0;
  std::uint32_t compositorSelection_ = 0;
  bool composited_ = false;
};

}  // namespace velto
