#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <QString>

namespace velto {

struct LoginItemError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether Velto starts when the user logs in.
class LoginItem {
 public:
  virtual ~LoginItem() = default;

  // Read afresh from the system each time.
  virtual bool isEnabled() const = 0;
  // Throws LoginItemError with the system's description of what failed.
  virtual void setEnabled(bool enabled) = 0;

  // setEnabled for the "Open at login" switch: none on success, else the notice to show.
  std::optional<QString> change(bool enabled) {
    try {
      setEnabled(enabled);
      return std::nullopt;
    } catch (const LoginItemError& error) {
      return QStringLiteral("Couldn't change Open at Login: ") + QString::fromStdString(error.what());
    }
  }
};

}  // namespace velto
