#pragma once

#include <QWidget>

namespace velto {

// The centred title and line at the top of every onboarding screen; both wrap to the width
// and are never cut.
class ScreenText : public QWidget {
  Q_OBJECT
 public:
  ScreenText(const QString& title, const QString& line, QWidget* parent = nullptr);

  QString title() const { return title_; }
  QString line() const { return line_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString line_;
};

}  // namespace velto
