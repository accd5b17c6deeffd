#pragma once

#include <QWidget>

#include "ui/design/Theme.hpp"

namespace velto {

// A painted line or paragraph of text. It never interprets markup or mnemonics, so peer
// names and texts always show as they are. Wrapped text stops after `maxLines` lines with
// an ellipsis; a single line is cut where `elideMode` says.
class VeText : public QWidget {
  Q_OBJECT
 public:
  VeText(const QString& text, const QFont& font, ColorToken color, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  void setColor(ColorToken color);
  ColorToken color() const { return color_; }
  // 0: as many lines as the text needs.
  void setMaxLines(int lines);
  void setElideMode(Qt::TextElideMode mode);
  void setAlignment(Qt::Alignment alignment);
  // Reserve at least this height (the text stays at the top of it).
  void setMinimumTextHeight(int height);
  void setHeading(bool heading);
  // The lines as painted at the current width.
  QStringList visibleLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QStringList linesFor(qreal width) const;
  void textChanged();

  QString text_;
  ColorToken color_;
  int maxLines_ = 1;
  Qt::TextElideMode elideMode_ = Qt::ElideRight;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  int minimumTextHeight_ = 0;
};

}  // namespace velto
