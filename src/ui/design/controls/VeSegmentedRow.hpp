#pragma once

#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeSegmented.hpp"

namespace velto {

// A row whose trailing view is a segmented control labelled with the row title.
class VeSegmentedRow : public VeRow {
  Q_OBJECT
 public:
  VeSegmentedRow(const QString& title, const QList<VeSegmented::Option>& options, const QVariant& selection,
                 bool divider, QWidget* parent = nullptr);

  VeSegmented* segmented() const { return static_cast<VeSegmented*>(trailing()); }
};

}  // namespace velto
