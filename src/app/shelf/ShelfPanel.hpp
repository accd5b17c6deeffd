#pragma once

#include <optional>

#include <QRectF>
#include <QSizeF>

namespace velto {

// The window that holds the shelf's card beside the pointer: a floating panel that never takes
// the focus (FloatingShelfPanel), a fake in tests. Made once, on the first opening.
class ShelfPanel {
 public:
  virtual ~ShelfPanel() = default;
  virtual bool visible() const = 0;
  // The size the content asks for once laid out; none while the panel has no content.
  virtual std::optional<QSizeF> contentSize() = 0;
  // Places the panel and brings it in front of every window, without activating it.
  virtual void show(const QRectF& frame) = 0;
  virtual void hide() = 0;
  // Translucent with a shadow margin while a compositor runs, else opaque without margin. Told
  // before each showing; a hidden panel takes it at once.
  virtual void setComposited(bool composited) = 0;
};

}  // namespace velto
