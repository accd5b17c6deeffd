/*
 * Makes a segmented control, names it after the row for assistive technology and hands it to VeRow
 * as the trailing widget.
 */
#include "ui/design/controls/VeSegmentedRow.hpp"

namespace velto {
namespace {
// Runs while the arguments of the base class are evaluated, so there is no row yet to be the
// parent.
VeSegmented* makeSegmented(const QString& title, const QList<VeSegmented::Option>& options, const QVariant& selection) {
  auto* segmented = new VeSegmented(options, selection);
  segmented->setAccessibleName(title);
  return segmented;
}
}  // namespace

VeSegmentedRow::VeSegmentedRow(const QString& title, const QList<VeSegmented::Option>& options,
                               const QVariant& selection, bool divider, QWidget* parent)
    : VeRow(title, ColorToken::veInk, divider, makeSegmented(title, options, selection), parent) {}

}  // namespace velto
