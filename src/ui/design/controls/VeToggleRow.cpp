/*
 * Makes a switch, hands it to VeRow as the trailing widget and passes its toggled() on as the
 * row's own, so a click is reported while setOn() stays silent.
 */
#include "ui/design/controls/VeToggleRow.hpp"

#include "ui/design/controls/VeSwitch.hpp"

namespace velto {
namespace {
VeSwitch* makeSwitch(const QString& title, bool on) {
  auto* toggle = new VeSwitch(title);
  toggle->setCheckedQuietly(on);
  return toggle;
}
}  // namespace

// The cast needs trailing() to return the very widget passed to VeRow.
VeToggleRow::VeToggleRow(const QString& title, bool on, bool divider, QWidget* parent)
    : VeRow(title, ColorToken::veInk, divider, makeSwitch(title, on), parent), switch_(static_cast<VeSwitch*>(trailing())) {
  connect(switch_, &VeSwitch::toggled, this, &VeToggleRow::toggled);
}

bool VeToggleRow::isOn() const { return switch_->isChecked(); }

void VeToggleRow::setOn(bool on) { switch_->setCheckedQuietly(on); }

}  // namespace velto
