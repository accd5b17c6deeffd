#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "app/shelf/DropShelfController.hpp"

namespace velto::testing {

// Input set by the test; counts its reads (a shelf that is off must not read at all).
class FakeShelfProbe final : public ShelfProbe {
 public:
  ShelfInput input;
  QPointF at{500, 400};
  int reads = 0;
  bool watching = false;

  void watch(bool on) override { watching = on; }
  ShelfInput read() override {
    ++reads;
    return input;
  }
  QPointF pointer() override { return at; }
};

class FakeShelfPanel final : public ShelfPanel {
 public:
  bool shown = false;
  std::optional<QSizeF> size = QSizeF(300, 200);
  QRectF frame;
  bool composited = false;
  // What the panel had been told at each showing.
  std::vector<bool> compositedAtShow;

  bool visible() const override { return shown; }
  std::optional<QSizeF> contentSize() override { return size; }
  void show(const QRectF& placed) override {
    shown = true;
    frame = placed;
    compositedAtShow.push_back(composited);
  }
  void hide() override { shown = false; }
  void setComposited(bool on) override { composited = on; }
};

// The application's side: devices, a browser that lists what the test says, and a send
// controller whose sends end when the test ends them.
class FakeShelfPorts final : public ShelfPorts {
 public:
  struct Send {
    std::vector<OutgoingItem> items;
    std::string deviceID;
    std::string name;
    SendController::OnFinish onFinish;
  };

  std::vector<DeviceEntry> entries;
  std::set<std::string> inView;
  int holds = 0;
  int releases = 0;
  std::map<std::string, SendState> states;
  std::vector<Send> sends;
  std::vector<std::string> cancels;
  std::vector<std::pair<std::string, std::string>> notices;

  std::vector<DeviceEntry> devices() const override { return entries; }
  bool listed(const std::string& deviceID) const override { return inView.contains(deviceID); }
  void holdBrowser() override { ++holds; }
  void releaseBrowser(std::chrono::milliseconds) override { ++releases; }
  SendState state(const std::string& deviceID) const override {
    const auto found = states.find(deviceID);
    return found == states.end() ? SendState::idle() : found->second;
  }
  void send(std::vector<OutgoingItem> items, const std::string& deviceID, std::string name,
            SendController::OnFinish onFinish) override {
    if (items.empty() || state(deviceID).isBusy()) return;
    states[deviceID] = SendState::connecting();
    sends.push_back(Send{std::move(items), deviceID, std::move(name), std::move(onFinish)});
  }
  void cancel(const std::string& deviceID) override {
    cancels.push_back(deviceID);
    states[deviceID] = SendState::idle();
  }
  void notify(const std::string& title, const std::string& body) override { notices.emplace_back(title, body); }

  // Ends send `index` as the send controller does: the state first, then the completion.
  void finish(std::size_t index, const std::optional<VeltoClientError>& error = std::nullopt) {
    Send& send = sends.at(index);
    if (!error)
      states[send.deviceID] = SendState::done();
    else if (*error == VeltoClientError(VeltoClientError::cancelled))
      states[send.deviceID] = SendState::idle();
    else
      states[send.deviceID] = SendState::failed(error->description());
    auto onFinish = std::move(send.onFinish);
    if (onFinish) onFinish(error);
  }
};

// A shelf on fakes, its settings in a folder of the test's own.
class ShelfFixture {
 public:
  explicit ShelfFixture(bool enabled = true, bool withProbe = true)
      : defaults(std::make_shared<UserDefaults>(folder.path() / "standard.json")) {
    defaults->setBoolean(DropShelfController::enabledKey, enabled);
    make(withProbe);
  }

  void make(bool withProbe = true) {
    shelf.reset();
    ShelfDesktop desktop;
    if (withProbe) {
      auto fake = std::make_unique<FakeShelfProbe>();
      probe = fake.get();
      desktop.probe = std::move(fake);
    }
    desktop.makePanel = [this](DropShelfController&) {
      auto fake = std::make_unique<FakeShelfPanel>();
      panel = fake.get();
      return fake;
    };
    shelf = std::make_unique<DropShelfController>(main.runtime, defaults, std::move(desktop));
    shelf->setPorts(ports);
    shelf->refresh();
  }

  // Moves the clock to `ms` after the shelf was made.
  void at(int ms) {
    const auto target = start + std::chrono::milliseconds(ms);
    if (target > main.clock.now()) main.advance(target - main.clock.now());
  }

  bool shown() const { return panel != nullptr && panel->shown; }

  std::filesystem::path file(const std::string& name, const std::string& content = "hello") {
    const auto path = folder.path() / name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
    return path;
  }

  // Drops the items on the device and waits until the loading has ended.
  void dropOn(const DeviceEntry& entry, std::vector<SharedItem> items) {
    const auto before = ports.notices.size() + shelf->queue().get().size() + ports.sends.size();
    shelf->drop(std::move(items), entry);
    main.runUntil([&] {
      return ports.notices.size() + shelf->queue().get().size() + ports.sends.size() > before;
    });
  }

  // One pool thread: a test can hold a drop's loading back by keeping it busy.
  TestRuntime main{1};
  TempFolder folder;
  std::shared_ptr<UserDefaults> defaults;
  FakeShelfPorts ports;
  FakeShelfProbe* probe = nullptr;
  FakeShelfPanel* panel = nullptr;
  std::unique_ptr<DropShelfController> shelf;
  Clock::time_point start = main.clock.now();
};

}  // namespace velto::testing
