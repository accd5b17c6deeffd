#pragma once

#include <functional>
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
  // Takes the content; `drawComposited` tells it which way to draw itself. Starts opaque.
  FloatingShelfPanel(QWidget* content, std::function<void(bool)> drawComposited);
  ~FloatingShelfPanel() override;

  bool visible() const override;
  std::optional<QSizeF> contentSize() override;
  void show(const QRectF& frame) override;
  void hide() override;
  // The window's visual is chosen when it is made: a change takes a new native window.
  void setComposited(bool composited) override;

  QWidget* window() const { return window_.get(); }

 private:
  std::unique_ptr<QWidget> window_;
  QPointer<QWidget> content_;
  std::function<void(bool)> drawComposited_;
  bool composited_ = false;
};

}  // namespace velto
