#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "kit/Onboarding.hpp"

class QWidget;

namespace velto {

// One row of the permissions step: constants that the row shows, and what the desktop does to
// read, ask for and change the permission. The closures run on the GUI thread; `check` and
// `request` answer through their callback, later or at once, and never fail.
struct OnboardingPermission {
  using Check = std::function<void(std::function<void(PermissionState)> done)>;
  using Request = std::function<void(std::function<void()> done)>;

  std::string id;
  QString title;
  QString detail;
  QString systemImage;
  bool promptable = false;
  bool readable = false;
  // Where the setting lives, shown while the next step is opening the settings.
  QString hint;
  // The label of the settings row to set to Allow, drawn by the settings-row hint.
  QString hintRow;
  Check check;
  // Asks the system for the permission; left empty it answers at once without asking.
  Request request;
  std::function<void()> openSettings;

  void runCheck(std::function<void(PermissionState)> done) const {
    if (check) check(std::move(done));
    else done(PermissionState::unknown);
  }
  void runRequest(std::function<void()> done) const {
    if (request) request(std::move(done));
    else done();
  }
  void runOpenSettings() const {
    if (openSettings) openSettings();
  }
};

// Everything particular to the desktop that the onboarding screens reach, one per window.
struct OnboardingHost {
  std::vector<OnboardingPermission> permissions;
  QString clipboardNote;
  // The done screen's tips: a symbol name and a line of text.
  std::vector<std::pair<QString, QString>> tips;
  // The done screen's clipboard-sync switch, read and written through these.
  std::function<bool()> clipboardSync;
  std::function<void(bool)> setClipboardSync;
  std::function<void()> onPair;
  // Runs after finishing or skipping has been stored.
  std::function<void()> onFinish;
  // Makes the screen of the drop-shelf step; none shows an empty screen.
  std::function<QWidget*()> dropShelfScreen;

  // The permission checklist's rows, one per permission, undecided.
  PermissionChecklist checklist() const {
    std::vector<PermissionChecklist::Row> rows;
    for (const OnboardingPermission& permission : permissions)
      rows.emplace_back(permission.id, permission.promptable, permission.readable);
    return PermissionChecklist(std::move(rows));
  }
};

}  // namespace velto
