#pragma once

#include <QAbstractButton>

#include "ui/design/Theme.hpp"

namespace velto {

// A borderless text action ("Add device", a section label's action): the title, optionally
// after a symbol, in one colour; at least 32 high, its whole rectangle clickable.
class VeTextButton : public QAbstractButton {
  Q_OBJECT
 public:
  VeTextButton(const QString& text, const QFont& font, ColorToken color, const QString& symbol = {},
               QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ColorToken color_;
  QString symbol_;
};

}  // namespace velto
