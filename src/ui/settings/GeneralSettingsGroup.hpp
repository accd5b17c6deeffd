#pragma once

#include <functional>
#include <string>

#include "runtime/Signal.hpp"
#include "ui/design/controls/VeGroup.hpp"

namespace velto {

class VeLinkRow;
class VeTextField;
class VeltoCore;

// The "General" group: the device name, the rows the host adds, "Show welcome", and a footer
// with the application's version and the short form of this device's id. The name is stored
// as typed, at every keystroke.
class GeneralSettingsGroup : public VeGroup {
  Q_OBJECT
 public:
  // `extra` (may be null) goes between the name and "Show welcome"; the group takes it.
  GeneralSettingsGroup(VeltoCore& core, std::function<void()> onShowWelcome, QWidget* extra,
                       QWidget* parent = nullptr);

  // The application's version as the application declares it; empty when it declares none.
  static QString version();
  // The first sixteen hex digits of an id, upper-cased, in four groups of four.
  static QString fingerprint(const std::string& id);
  static QString footerText(const QString& version, const std::string& id);

  VeTextField* nameField() const { return name_; }
  VeLinkRow* showWelcomeRow() const { return showWelcome_; }

 private:
  VeltoCore& core_;
  VeTextField* name_;
  VeLinkRow* showWelcome_;
  Subscription settings_;
};

}  // namespace velto
