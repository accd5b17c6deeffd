#pragma once

#include <QWidget>

namespace velto {

class ScreenText;
class TransferHero;

// The welcome step: the logo, the transfer picture and the greeting, from the top down, sized
// by the height the screen is given.
class WelcomeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit WelcomeScreen(QWidget* parent = nullptr);

  TransferHero& hero() const { return *hero_; }
  ScreenText& text() const { return *text_; }
  // Where the logo is drawn.
  QRectF logoRect() const;

  QSize sizeHint() const override { return {512, 560}; }
  // The least height at which the greeting is still whole below the picture, which shrinks with
  // the height.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TransferHero* hero_;
  ScreenText* text_;
};

}  // namespace velto
