#pragma once

#include <QWidget>

#include "ui/design/Theme.hpp"

namespace velto {

// A plain panel: a rounded rectangle of one of the theme's colours, behind whatever is laid out
// on it. The colour follows the theme when it changes.
class RoundedSurface : public QWidget {
 public:
  RoundedSurface(ColorToken color, qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ColorToken color_;
  qreal radius_;
};

}  // namespace velto
