#pragma once

#include <filesystem>

#include <QString>

#include "platform/qt/LoginItem.hpp"

namespace velto {

// The login item as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<id>.desktop, written
// by hand (QSettings would escape keys its own way). Enabled means the file exists, is not
// Hidden and is not switched off with X-GNOME-Autostart-enabled=false.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  // The entry starts `executable` (by default this program).
  explicit XdgAutostartLoginItem(QString desktopID = QStringLiteral("velto"), QString executable = {});

  bool isEnabled() const override;
  void setEnabled(bool enabled) override;

  std::filesystem::path file() const;
  // The entry's text.
  QString entry() const;
  // The program as one Exec argument: quoted, with the characters that the desktop-entry
  // standard reserves escaped, so no path can change what is run.
  static QString execArgument(const QString& program);

 private:
  QString desktopID_;
  QString executable_;
};

}  // namespace velto
