#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TLSTestClient.hpp"
#include "TempFolder.hpp"
#include "server/VeltoServer.hpp"

namespace velto::testing {

// A whole receiver on loopback: a fresh identity, known devices in memory, settings the test
// changes at will, hooks that record every event, and an incoming folder in a temporary folder.
// Tests set `options_` and fill `hooks_` before `start`.
class ServerFixture : public ::testing::Test {
 protected:
  // Stops the receiver and then the loop, so that no task outlives the test's members.
  void TearDown() override {
    if (server_) server_->stop();
    server_.reset();  // asio objects go before their loop
    group_.reset();
  }

  std::shared_ptr<VeltoServer> makeServer() {
    auto hooks = hooks_;
    hooks.onEvent = [this](const ReceiverEvent& event) {
      std::unique_lock guard(eventsLock_);
      if (const auto before = beforeRecording_) {
        guard.unlock();
        before(event);
        guard.lock();
      }
      events_.push_back(event);
    };
    server_ = VeltoServer::create(
        *group_, identity_, knownDevices_,
        [this] {
          std::lock_guard guard(settingsLock_);
          return settings_;
        },
        std::move(hooks), incoming(), options_);
    return server_;
  }

  std::int64_t start(std::optional<int> port = 0, const std::string& host = "127.0.0.1") {
    if (!server_) makeServer();
    port_ = static_cast<std::uint16_t>(server_->start(port, host));
    return port_;
  }

  std::unique_ptr<TLSTestClient> connect() { return std::make_unique<TLSTestClient>(port_); }

  void setSettings(const std::function<void(ReceiveSettings&)>& change) {
    std::lock_guard guard(settingsLock_);
    change(settings_);
  }

  std::filesystem::path incoming() const { return folder_.path() / "run" / "VeltoIncoming"; }

  // Puts the transfer in the receiver's table as an accepted offer from a sender without a
  // token does: in room reserved for its address.
  void holdTransfer(Transfer transfer) {
    auto& table = server_->transfers();
    auto reserved = table.reserve(HostKey::of("127.0.0.1"), transfer.fileCount());
    ASSERT_EQ(table.insert(std::move(transfer), false, std::move(reserved)), TransferTable::Admission::admitted);
  }

  // Runs before each event is recorded, on the thread that reports it: a test may hold the
  // receiver there.
  void beforeRecording(std::function<void(const ReceiverEvent&)> run) {
    std::lock_guard guard(eventsLock_);
    beforeRecording_ = std::move(run);
  }

  std::vector<ReceiverEvent> events() {
    std::lock_guard guard(eventsLock_);
    return events_;
  }
  // The names of the events so far, in order.
  std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (const auto& event : events()) names.emplace_back(event.caseName());
    return names;
  }
  // Waits until at least `count` events came.
  bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (events().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::optional<EventLoopGroup> group_{std::in_place, 2};
  TempFolder folder_;
  DeviceIdentity identity_ = DeviceIdentity::generate(Date::now());
  std::shared_ptr<KnownDevicesStore> knownDevices_ = std::make_shared<KnownDevicesStore>();
  ServerOptions options_;
  ReceiverHooks hooks_;
  std::shared_ptr<VeltoServer> server_;
  std::uint16_t port_ = 0;

 private:
  std::mutex settingsLock_;
  ReceiveSettings settings_ = ReceiveSettings::defaults("Test Receiver");
  std::mutex eventsLock_;
  std::vector<ReceiverEvent> events_;
  std::function<void(const ReceiverEvent&)> beforeRecording_;
};

}  // namespace velto::testing
