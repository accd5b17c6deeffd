/*
 * Sets up a frameless line edit and brings its palette up to date just before the base class
 * paints with it.
 */
#include "ui/design/controls/VeTextField.hpp"

#include "ui/design/TextStyle.hpp"

namespace velto {

VeTextField::VeTextField(const QString& placeholder, ColorToken color, QWidget* parent)
    : QLineEdit(parent), color_(color) {
  setFrame(false);
  setPlaceholderText(placeholder);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setFont(VeMetrics::rowFont());
  setAttribute(Qt::WA_MacShowFocusRect, false);
  // The placeholder is hidden once the field holds text, so its words are kept as the accessible
  // name.
  setAccessibleName(placeholder);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VeTextField::showText(const QString& text) {
  // Setting equal text again would also drop the selection and the undo history.
  if (this->text() != text) setText(text);
}

void VeTextField::paintEvent(QPaintEvent* event) {
  // The scheme may have changed since the last paint; an unchanged palette costs nothing.
  QPalette colors = palette();
  QColor placeholder = Theme::color(ColorToken::veMuted);
  placeholder.setAlphaF(0.6);
  // The colours are compared just as they are stored, alpha included; a placeholder compared
  // without its 0.6 would differ on every paint and set the palette each time.
  if (colors.color(QPalette::Text) != Theme::color(color_) || colors.color(QPalette::Base) != Qt::transparent ||
      colors.color(QPalette::PlaceholderText) != placeholder) {
    colors.setColor(QPalette::Text, Theme::color(color_));
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::PlaceholderText, placeholder);
    setPalette(colors);
  }
  QLineEdit::paintEvent(event);
}

}  // namespace velto
