#pragma once

#include <QLayout>
#include <QList>

namespace velto {

// A grid with as many columns as fit at a minimum column width: the columns share the width,
// each item sits centred at the top of its cell, and rows are as high as their tallest item.
class FlowGridLayout : public QLayout {
 public:
  FlowGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
  ~FlowGridLayout() override;

  int columnsFor(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int minimumColumnWidth_;
  int columnSpacing_;
  int rowSpacing_;
};

}  // namespace velto
