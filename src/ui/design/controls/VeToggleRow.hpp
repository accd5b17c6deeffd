#pragma once

#include "ui/design/controls/VeRow.hpp"

namespace velto {

class VeSwitch;

// A row whose trailing view is an orange switch titled with the row title.
class VeToggleRow : public VeRow {
  Q_OBJECT
 public:
  VeToggleRow(const QString& title, bool on, bool divider, QWidget* parent = nullptr);

  VeSwitch* toggle() const { return switch_; }
  bool isOn() const;
  // Shows the caller's value without emitting toggled().
  void setOn(bool on);

 signals:
  void toggled(bool on);

 private:
  VeSwitch* switch_;
};

}  // namespace velto
