#pragma once

// The tray application as the application benchmarks run it: its model, its windows (on Qt's
// offscreen platform, the popover closed) and its receiver in this process, in a home of its
// own, on the tests' fakes of the desktop and a private session bus.
//
//   BenchHome home;                                   // before QApplication
//   QApplication application(argc, argv);
//   BenchApplication app(home, [](KnownDevicesStore& known) { ... });   // or PairedPhone::addTo
//   if (!app.launch()) return 1;
//   ... app.model(), app.windows(), app.port() ...

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Before Qt's headers, whose emit keyword would rewrite the runtime's signals.
#include "app/MacModel.hpp"
#include "app/windows/MacShellWindows.hpp"
#include "core/ReceiverModel.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/ProcessMemory.hpp"
#include "platform/SecretStore.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/SystemClock.hpp"
#include "ui/QtMainExecutor.hpp"

#include <QTest>

#include "DesktopFakes.hpp"
#include "FakeNotificationServer.hpp"
#include "PrivateBus.hpp"
#include "TempFolder.hpp"

namespace velto::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
inline long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  return 0;
}

// The whole content of a file; empty when it cannot be read.
inline std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts a program (looked up on PATH) with its standard output into the file `out`; its
// process id, or -1 when it could not start.
inline pid_t spawn(std::vector<std::string> args, const std::string& out) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A home folder of its own, made the process's before Qt starts.
class BenchHome {
 public:
  BenchHome() {
    for (const auto& [name, sub] : std::map<const char*, const char*>{
             {"HOME", ""}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"}})
      ::setenv(name, (folder_.path() / sub).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  testing::TempFolder folder_;
};

// The user's phone, paired: the id and the token its requests show.
struct PairedPhone {
  std::string id = std::string(64, 'c');
  std::string token = VeltoCrypto::randomToken();

  // Known to the application, its offers decided by `policy`.
  void addTo(KnownDevicesStore& known, KnownPolicy policy) const {
    known.upsert(KnownDevice(id, "Phone", DevicePlatform::android, token, VeltoCrypto::randomToken(), policy, false,
                             Date::now()));
  }
};

class BenchApplication {
 public:
  // `prepare` may fill the known devices before the application reads them.
  explicit BenchApplication(const BenchHome& home, const std::function<void(KnownDevicesStore&)>& prepare = {})
      : known_(std::make_shared<KnownDevicesStore>(home.path() / "known.json", secrets_)) {
    // The allocator as the application's main sets it: the benches measure its memory.
    ProcessMemory::returnLargeBlocksOnFree();
    if (prepare) prepare(*known_);
    core_.emplace(runtime_, network_,
                  VeltoCore::Stores{secrets_, known_,
                                    std::make_shared<SettingsStore>(
                                        std::make_shared<UserDefaults>(home.path() / "shared.json"), "Bench")});
    model_.emplace(*core_, fakes_.services(notifier_, std::make_shared<UserDefaults>(home.path() / "std.json")));
    windows_.emplace(*model_, true, [] {});
    model_->setWindows(&*windows_);
  }
  ~BenchApplication() { model_->setWindows(nullptr); }

  // Launches the application and waits up to 20 s for its receiver; false when it did not start.
  bool launch() {
    model_->launch();
    windows_->launched();
    return QTest::qWaitFor([&] { return model_->receiver().port().get().has_value(); }, 20000);
  }
  std::int64_t port() const { return model_->receiver().port().get().value_or(0); }
  MacModel& model() { return *model_; }
  MacShellWindows& windows() { return *windows_; }

 private:
  testing::PrivateBus bus_;
  testing::FakeNotificationServer notifications_{bus_.connect()};
  Notifier notifier_{bus_.connect()};
  QtMainExecutor main_;
  SystemClock clock_;
  BlockingPool pool_;
  Runtime runtime_{main_.executor(), clock_, pool_};
  InProcessDiscovery network_{runtime_};
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<KnownDevicesStore> known_;
  std::optional<VeltoCore> core_;
  testing::DesktopFakes fakes_;
  std::optional<MacModel> model_;
  std::optional<MacShellWindows> windows_;
};

}  // namespace velto::bench
