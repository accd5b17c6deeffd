#pragma once

#include <QAbstractButton>

namespace velto {

// The secondary action beside a primary one ("Decline", "Codes don't match"): the label on a
// soft capsule, as wide as its layout gives it and at least `minimumHeight` high.
class VeBorderedButton : public QAbstractButton {
  Q_OBJECT
 public:
  VeBorderedButton(const QString& text, int minimumHeight, QWidget* parent = nullptr);

  // A symbol drawn before the label ("folder", "doc.on.clipboard"); none by default.
  void setSymbol(const QString& symbol);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  int minimumHeight_;
  QString symbol_;
};

}  // namespace velto
