#pragma once

#include <memory>
#include <utility>

#include "PlatformFakes.hpp"
#include "app/MacModel.hpp"

namespace velto::testing {

// The desktop's services as fakes, for an application model made by a test or a benchmark.
// The notifier is not among them: it talks on a bus (and to a notification server) that the
// caller makes first and removes last.
//
//   DesktopFakes fakes;
//   MacModel model(core, fakes.services(notifier, std::make_shared<UserDefaults>(path)));
struct DesktopFakes {
  FakeClipboard clipboard;
  FakeSessionState session;
  FakeIdleSource idle;
  FakeSecureInputProbe secureInput;
  FakePasteAccess pasteAccess;
  FakeWorkspace workspace;
  FakeFilePicker filePicker;
  FakeLoginItem loginItem;

  // `otherLoginItem`, when given, stands in for the fake one.
  DesktopServices services(Notifier& notifier, std::shared_ptr<UserDefaults> defaults,
                           decltype(DesktopServices::makeUpdater) makeUpdater = {},
                           LoginItem* otherLoginItem = nullptr) {
    return DesktopServices{clipboard, session, idle, secureInput, pasteAccess, notifier, workspace, filePicker,
                           otherLoginItem ? *otherLoginItem : loginItem, std::move(defaults), std::move(makeUpdater)};
  }
};

}  // namespace velto::testing
