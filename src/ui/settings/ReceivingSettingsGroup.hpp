#pragma once

#include "kit/ReceiveSettings.hpp"
#include "runtime/Signal.hpp"
#include "ui/design/controls/VeGroup.hpp"

namespace velto {

class VeSegmentedRow;
class VeToggleRow;
class VeltoCore;

// The "Receiving" group: the policies for paired devices and for others, copying received
// files to the clipboard, and the folder that receives files. Every change is stored at once.
class ReceivingSettingsGroup : public VeGroup {
  Q_OBJECT
 public:
  ReceivingSettingsGroup(VeltoCore& core, const QString& savedTo, QWidget* parent = nullptr);

  VeSegmentedRow* knownRow() const { return known_; }
  VeSegmentedRow* unknownRow() const { return unknown_; }
  VeToggleRow* copyRow() const { return copy_; }

 private:
  void showSettings(const ReceiveSettings& settings);

  VeltoCore& core_;
  VeSegmentedRow* known_;
  VeSegmentedRow* unknown_;
  VeToggleRow* copy_;
  Subscription settings_;
};

}  // namespace velto
