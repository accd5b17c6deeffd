#pragma once

// The views over the hub's models run against the core's fixture: a hub on a manual clock, an
// in-process network and real receivers on loopback.
#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "CoreFixture.hpp"
#include "core/SendController.hpp"

namespace velto::testing {

template <class W>
inline std::unique_ptr<W> shown(W* widget, int width = 440) {
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  widget->resize(width, std::max(widget->sizeHint().height(), 400));
  widget->show();
  QApplication::processEvents();
  return std::unique_ptr<W>(widget);
}

inline std::string idOf(char c) { return std::string(64, c); }

class BoundViews : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    sender = std::make_unique<SendController>(*core);
  }
  void TearDown() override {
    sender.reset();
    CoreFixture::TearDown();
  }

  // A device of another host on the network, as its TXT record announces it; resolving it
  // never answers.
  void inView(const std::string& id, const std::string& name, DevicePlatform platform) {
    Bytes txt;
    const std::string raw(rawValue(platform));
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"v", "2"}, {"id", id}, {"n", name}, {"p", raw}})
      TXTRecord::append(txt, key, value);
    network.put(InProcessDiscovery::Service{InProcessDiscovery::endpoint(id.substr(0, 8)), txt, {}});
    main.runUntilIdle();
  }
  void leavesView(const std::string& id) {
    network.remove(InProcessDiscovery::endpoint(id.substr(0, 8)));
    main.runUntilIdle();
  }
  void known(const std::string& id, const std::string& name, DevicePlatform platform, double addedAt,
             std::optional<std::string> localName = std::nullopt, bool blocked = false) {
    KnownDevice device(id, name, platform, "issued", "peer", std::nullopt, blocked, Date{addedAt});
    device.localName = std::move(localName);
    core->addDevice(device);
    waitForStoreWrites();
  }
  // Browses until the browser lists exactly this many devices.
  void browseUntil(std::size_t count) {
    if (!browsing) core->browser().hold();
    browsing = true;
    ASSERT_TRUE(main.runUntil([&] { return core->browser().devices.get().size() == count; }));
  }

  std::unique_ptr<SendController> sender;
};

}  // namespace velto::testing
