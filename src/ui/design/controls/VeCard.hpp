#pragma once

#include <QWidget>

class QVBoxLayout;

namespace velto {

// A card: its content padded 16 on a rounded surface with a 1-pixel inner border, as wide as
// offered.
class VeCard : public QWidget {
  Q_OBJECT
 public:
  explicit VeCard(qreal radius, QWidget* parent = nullptr);

  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
  QVBoxLayout* content_;
};

}  // namespace velto
