#include "ui/design/Theme.hpp"

#include <array>

namespace velto {
namespace {

constexpr std::size_t tokenCount = static_cast<std::size_t>(ColorToken::systemRed) + 1;
using Table = std::array<QRgb, tokenCount>;

// In ColorToken's order.
constexpr Table light{
    0xfff4f2ee,  // veBackground
    0xffffffff,  // veSurface
    0xffebe8e2,  // veSurface2
    0xff1f1d1a,  // veInk
    0xff6f6a62,  // veMuted
    0xffe2ded6,  // veLine
    0xffaaa397,  // veLineStrong
    0xffc25a12,  // veAccent
    0xffffffff,  // veOnAccent
    0xfffae7d4,  // veAccentSoft
    0xff2e9e4a,  // veSuccess
    0xffc8372d,  // veDanger
    0xffd93b30,  // systemRed
};
constexpr Table dark{
    0xff1b1a18,  // veBackground
    0xff272522,  // veSurface
    0xff35322e,  // veSurface2
    0xfff2efea,  // veInk
    0xffa39d93,  // veMuted
    0xff3b3834,  // veLine
    0xff6e685f,  // veLineStrong
    0xfff0a04b,  // veAccent
    0xffffffff,  // veOnAccent
    0xff4a3520,  // veAccentSoft
    0xff3fb95c,  // veSuccess
    0xffe5534b,  // veDanger
    0xffff5a4f,  // systemRed
};

ColorScheme current = ColorScheme::light;

}  // namespace

QColor Theme::color(ColorToken token) { return color(token, current); }

QColor Theme::color(ColorToken token, ColorScheme scheme) {
  const Table& table = scheme == ColorScheme::dark ? dark : light;
  return QColor::fromRgba(table[static_cast<std::size_t>(token)]);
}

ColorScheme Theme::scheme() { return current; }

void Theme::setScheme(ColorScheme scheme) { current = scheme; }

ColorScheme Theme::schemeOf(const QColor& windowColor) {
  return windowColor.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

QColor VeGradient::gold() { return QColor::fromRgbF(233 / 255.0f, 180 / 255.0f, 76 / 255.0f); }

QColor VeGradient::orange() { return QColor::fromRgbF(224 / 255.0f, 113 / 255.0f, 44 / 255.0f); }

QLinearGradient VeGradient::accent(const QRectF& rect) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  gradient.setColorAt(0, gold());
  gradient.setColorAt(1, orange());
  return gradient;
}

QConicalGradient VeGradient::ring(const QPointF& centre) {
  // Qt's conical gradient runs counter-clockwise from its start angle; starting at 90° (12
  // o'clock) with the stops reversed makes it run gold to orange clockwise.
  QConicalGradient gradient(centre, 90);
  gradient.setColorAt(0, orange());
  gradient.setColorAt(1, gold());
  return gradient;
}

}  // namespace velto
