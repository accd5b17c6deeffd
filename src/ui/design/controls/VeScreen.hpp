#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace velto {

// A settings page: a vertical scroll over the background colour holding a column of groups,
// 22 apart, inset 20 at the sides and 16 at the top and bottom. The column, insets included,
// is at most 680 wide and centred; a narrower page gives it the whole width.
class VeScreen : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int maximumColumnWidth = 680;

  explicit VeScreen(QWidget* parent = nullptr);

  // Appends a view to the column.
  void addView(QWidget* view);
  QWidget* column() const { return column_; }

 private:
  QWidget* column_;
  QVBoxLayout* views_;
};

}  // namespace velto
