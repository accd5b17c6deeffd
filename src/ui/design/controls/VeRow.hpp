#pragma once

#include <QWidget>

#include "ui/design/Theme.hpp"

class QHBoxLayout;

namespace velto {

class VeText;

// A settings row: the title on the left, a trailing view on the right, at least 36 high,
// optionally with a 1-pixel divider under it. The group around it gives the side padding.
class VeRow : public QWidget {
  Q_OBJECT
 public:
  VeRow(const QString& title, ColorToken color, bool divider, QWidget* trailing, QWidget* parent = nullptr);

  VeText* titleText() const { return title_; }
  QWidget* trailing() const { return trailing_; }
  bool hasDivider() const { return divider_; }
  void setDivider(bool divider);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VeText* title_;
  QWidget* trailing_;
  bool divider_;
};

}  // namespace velto
