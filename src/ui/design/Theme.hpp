#pragma once

#include <QColor>
#include <QConicalGradient>
#include <QLinearGradient>
#include <QPointF>
#include <QRectF>

namespace velto {

enum class ColorScheme { light, dark };

// The eleven named colours every view draws with, plus the system red that failures use.
enum class ColorToken {
  veBackground,
  veSurface,
  veSurface2,
  veInk,
  veMuted,
  veLine,
  veLineStrong,
  veAccent,
  veOnAccent,
  veAccentSoft,
  veSuccess,
  // Destructive actions ("Remove"): a warm red that sits with the accent.
  veDanger,
  systemRed,
};

// The colour table of the current scheme. Views resolve their tokens when they paint, so a
// change of scheme shows at the next repaint.
class Theme {
 public:
  static QColor color(ColorToken token);
  static QColor color(ColorToken token, ColorScheme scheme);
  static ColorScheme scheme();
  static void setScheme(ColorScheme scheme);
  // Dark when the palette's window colour is dark: Qt 6.4 has no colour-scheme hint.
  static ColorScheme schemeOf(const QColor& windowColor);
};

// The two brand colours and the gradients made from them; these are the same in both schemes.
struct VeGradient {
  static QColor gold();
  static QColor orange();
  // Gold at the top-left corner to orange at the bottom-right corner of `rect`.
  static QLinearGradient accent(const QRectF& rect);
  // Gold at 12 o'clock turning clockwise to orange just before 12 o'clock again.
  static QConicalGradient ring(const QPointF& centre);
};

}  // namespace velto
