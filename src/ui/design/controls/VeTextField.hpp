#pragma once

#include <QLineEdit>

#include "ui/design/Theme.hpp"

namespace velto {

// The borderless text field of a settings row: no frame, no background of its own, the text
// aligned to the trailing edge in the given colour. Its colours follow the scheme when it paints.
class VeTextField : public QLineEdit {
  Q_OBJECT
 public:
  VeTextField(const QString& placeholder, ColorToken color, QWidget* parent = nullptr);

  // Shows `text` unless the field already holds it, so the caret stays where the user left it.
  void showText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ColorToken color_;
};

}  // namespace velto
