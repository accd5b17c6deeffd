#pragma once

#include <functional>

#include "ui/design/controls/VeGroup.hpp"

namespace velto {

class VeToggleRow;

// The "Clipboard" group: "Sync clipboard" and, only while sync is on, "Show text previews".
// Both values belong to the host, which reads and writes them through the bindings and calls
// refresh() when they change.
class ClipboardSettingsGroup : public VeGroup {
  Q_OBJECT
 public:
  struct Binding {
    std::function<bool()> get;
    std::function<void(bool)> set;
  };

  ClipboardSettingsGroup(Binding sync, Binding previews, QWidget* parent = nullptr);

  // Shows the bindings' current values.
  void refresh();

  VeToggleRow* syncRow() const { return sync_; }
  VeToggleRow* previewsRow() const { return previews_; }

 private:
  Binding syncValue_;
  Binding previewsValue_;
  VeToggleRow* sync_;
  VeToggleRow* previews_;
};

}  // namespace velto
