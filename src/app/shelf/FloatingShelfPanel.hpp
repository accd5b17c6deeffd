#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/shelf/ShelfPanel.hpp"

namespace velto {

// The shelf's window: frameless, above every other window, never taking the focus (the drag's
// source keeps it), bypassing the window manager so that it shows where it is put. Translucent
// only while a compositor runs; without one the content is drawn opaque, with no margin.
class FloatingShelfPanel final : public ShelfPanel {
 public:
  // Takes the content; translucent while a compositor runs (`compositing()`, asked once by
  // whoever makes the panel and its content).
  FloatingShelfPanel(QWidget* content, bool translucent);
  ~FloatingShelfPanel() override;

  bool visible() const override;
  std::optional<QSizeF> contentSize() override;
  void show(const QRectF& frame) override;
  void hide() override;

  QWidget* window() const { return window_.get(); }
  // Whether a compositing manager owns the screen's selection: two round trips to the server.
  static bool compositing();

 private:
  std::unique_ptr<QWidget> window_;
  QPointer<QWidget> content_;
};

}  // namespace velto
