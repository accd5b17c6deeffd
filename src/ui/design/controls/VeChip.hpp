#pragma once

#include <QAbstractButton>

namespace velto {

// A small capsule text button ("Open", "Copy"), never less than 32 high.
class VeChip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit VeChip(const QString& title, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace velto
