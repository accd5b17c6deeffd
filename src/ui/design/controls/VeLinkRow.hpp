#pragma once

#include <QAbstractButton>

#include <optional>

#include "ui/design/Theme.hpp"

namespace velto {

// A row that acts when clicked anywhere on it: the title, then on the right an optional value
// in muted text and an optional chevron.
class VeLinkRow : public QAbstractButton {
  Q_OBJECT
 public:
  VeLinkRow(const QString& title, std::optional<QString> value, ColorToken color, bool divider, bool chevron,
            QWidget* parent = nullptr);

  void setValue(std::optional<QString> value);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QString> value_;
  ColorToken color_;
  bool divider_;
  bool chevron_;
};

}  // namespace velto
