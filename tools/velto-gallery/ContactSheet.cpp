/*
 * Renders a sheet's cells off screen and joins them into one picture, first in light colours and
 * then in dark. renderSheet works in two passes: it renders and places the cells while the height
 * grows, then creates an image of that height and paints bands, headings, cells and captions.
 * prepareApplication belongs before both, so that style, font and animations are settled when
 * widgets are measured.
 */
#include "ContactSheet.hpp"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleFactory>

#include <memory>

#include "ui/design/animation/Animations.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/TextStyle.hpp"

namespace velto::gallery {
namespace {

constexpr int sheetWidth = 1240;
constexpr int margin = 16;
constexpr int gap = 16;
// Part of a cell's row height: the text starts 4 below the image and gets 36 - 6 = 30, which
// leaves 2 before the gap.
constexpr int captionHeight = 36;

}  // namespace

void prepareApplication() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setFont(textFont(TextStyle::body));
  Animations::setEnabled(false);
}

// Turns "dropped, sending at 42 %" into "dropped-sending-at-42": each run of other characters
// becomes one hyphen, then the ends are trimmed. Text without ASCII letters or digits gives an
// empty string.
QString slug(const QString& text) {
  QString lower = text.toLower();
  lower.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
  while (lower.startsWith(QLatin1Char('-'))) lower.remove(0, 1);
  while (lower.endsWith(QLatin1Char('-'))) lower.chop(1);
  return lower;
}

QImage renderCell(const Cell& cell, ColorScheme scheme) {
  // Set before the factory runs, because a view may read theme colours while it is built.
  Theme::setScheme(scheme);
  std::unique_ptr<QWidget> widget(cell.make());
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  widget->ensurePolished();
  if (widget->layout()) widget->layout()->activate();
  int width = cell.width > 0 ? cell.width : widget->sizeHint().width();
  // The widget's own limits win over the width the cell asks for.
  width = std::clamp(width, widget->minimumWidth(), widget->maximumWidth());
  int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  if (widget->layout() && widget->layout()->hasHeightForWidth()) height = widget->layout()->totalHeightForWidth(width);
  height = std::clamp(std::max(height, widget->minimumHeight()), 1, widget->maximumHeight());
  widget->resize(width, height);
  widget->show();
  QCoreApplication::processEvents();
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Theme::color(ColorToken::veBackground));
  // Without DrawWindowBackground, the theme fill above shows wherever the widget paints nothing.
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QImage renderSheet(const Sheet& sheet) {
  struct Placed {
    QImage image;
    QString state;
    QPoint at;
  };
  std::vector<Placed> placed;
  int y = margin;
  const QFont heading = textFont(TextStyle::headline);
  const QFont caption = textFont(TextStyle::caption);
  std::vector<std::pair<int, QString>> headings;
  std::vector<std::pair<QRect, ColorScheme>> bands;
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    const int bandTop = y - margin / 2;
    headings.emplace_back(y, sheet.name + (scheme == ColorScheme::light ? QStringLiteral(" · light") : QStringLiteral(" · dark")));
    y += 28;
    int x = margin;
    int rowHeight = 0;
    for (const Cell& cell : sheet.cells) {
      QImage image = renderCell(cell, scheme);
      const int cellWidth = std::max(image.width(), 110);
      // Never wraps at the start of a row, so a cell wider than the sheet is still placed. Cells
      // 380 wide start at 16, 412 and 808; a fourth would start at 1204 and moves down.
      if (x > margin && x + cellWidth > sheetWidth - margin) {
        x = margin;
        y += rowHeight + gap;
        rowHeight = 0;
      }
      placed.push_back({image, cell.state, QPoint(x, y)});
      x += cellWidth + gap;
      rowHeight = std::max(rowHeight, image.height() + captionHeight);
    }
    y += rowHeight + margin;
    // Ends 8 above the new y, just where the next band starts, so the two meet without a gap.
    bands.emplace_back(QRect(0, bandTop, sheetWidth, y - bandTop - margin / 2), scheme);
  }
  QImage sheetImage(sheetWidth, y, QImage::Format_RGB32);
  QPainter painter(&sheetImage);
  painter.setRenderHint(QPainter::TextAntialiasing);
  sheetImage.fill(Theme::color(ColorToken::veBackground, ColorScheme::light));
  for (const auto& [band, scheme] : bands) painter.fillRect(band, Theme::color(ColorToken::veBackground, scheme));
  for (std::size_t i = 0; i < headings.size(); ++i) {
    painter.setFont(heading);
    painter.setPen(Theme::color(ColorToken::veInk, bands[i].second));
    painter.drawText(QRect(margin, headings[i].first, sheetWidth - 2 * margin, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     headings[i].second);
  }
  for (const Placed& cell : placed) {
    // Placed keeps no scheme, so it is found from the band that holds the cell's corner.
    const bool dark = std::any_of(bands.begin(), bands.end(), [&](const auto& band) {
      return band.second == ColorScheme::dark && band.first.contains(cell.at);
    });
    const ColorScheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
    painter.drawImage(cell.at, cell.image);
    // A faint frame shows each cell's extent, so clipped or overflowing drawing stands out.
    QColor frame = Theme::color(ColorToken::veLineStrong, scheme);
    frame.setAlpha(90);
    painter.setPen(QPen(frame, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(cell.at, cell.image.size()).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setFont(caption);
    painter.setPen(Theme::color(ColorToken::veMuted, scheme));
    const QRect captionRect(cell.at.x(), cell.at.y() + cell.image.height() + 4, std::max(cell.image.width(), 110),
                            captionHeight - 6);
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, cell.state);
  }
  painter.end();
  // Rendering the dark cells left the theme dark, so the next caller would otherwise start with
  // it.
  Theme::setScheme(ColorScheme::light);
  return sheetImage;
}

}  // namespace velto::gallery
