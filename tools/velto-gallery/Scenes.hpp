#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace velto::gallery {

// One state of one view: the caption written under it, and how to build the widget in that
// state. Cells are `width` wide; their height follows the widget.
struct Cell {
  QString state;
  std::function<QWidget*()> make;
  int width = 0;  // 0: the widget's own width
};

// One contact sheet: a view in all its states.
struct Sheet {
  QString name;
  std::vector<Cell> cells;
};

std::vector<Sheet> sheets();

}  // namespace velto::gallery
