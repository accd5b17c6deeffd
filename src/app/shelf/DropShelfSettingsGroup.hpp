#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "runtime/Signal.hpp"

class QVBoxLayout;

namespace velto {

class DropShelfController;
class ShortcutRecorder;
class VeGroup;
class VeRow;
class VeText;
class VeToggleRow;

// The settings window's "Drop Shelf" tab: the switch that turns the shelf on and, while it is
// on, the shortcut with the recorder that changes it. Where the session gives the shelf no
// global input (Wayland) the switch is disabled and a line says why.
class DropShelfSettingsGroup : public QWidget {
  Q_OBJECT
 public:
  explicit DropShelfSettingsGroup(DropShelfController& shelf, QWidget* parent = nullptr);
  ~DropShelfSettingsGroup() override;

  // The help under the group, true to the switch: how to use the shortcut while the shelf is
  // on, what turning it on gives while off, none where the shelf is unavailable.
  static std::optional<QString> footerText(bool on, bool available);

  VeGroup* group() const { return group_; }
  VeToggleRow* toggleRow() const { return toggle_; }
  // None while the shelf is off.
  VeRow* shortcutRow() const { return shortcutRow_; }
  ShortcutRecorder* recorder() const { return recorder_; }
  // None while the shelf is available.
  VeText* unavailableNote() const { return note_; }

 private:
  void rebuild();

  DropShelfController& shelf_;
  QVBoxLayout* layout_;
  VeGroup* group_ = nullptr;
  VeToggleRow* toggle_ = nullptr;
  VeRow* shortcutRow_ = nullptr;
  ShortcutRecorder* recorder_ = nullptr;
  VeText* note_ = nullptr;
  Subscription enabled_;
};

}  // namespace velto
