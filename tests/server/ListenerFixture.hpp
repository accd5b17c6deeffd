#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "TLSTestClient.hpp"
#include "TestCertificate.hpp"
#include "https/EventLoopGroup.hpp"
#include "https/HTTPSListener.hpp"
#include "https/TLSContext.hpp"

namespace velto::testing {

// A TLS listener on loopback whose requests go to the test's own router.
class ListenerFixture : public ::testing::Test {
 protected:
  // Stops the listener and then the loop, so that no task outlives the test's members.
  void TearDown() override {
    if (listener_) listener_->stop();
    listener_.reset();  // asio objects go before their loop
    group_.reset();
  }

  std::uint16_t listen(Router router, const std::string& host = "127.0.0.1", std::optional<int> port = 0) {
    listener_ = std::make_shared<HTTPSListener>(*group_, makeServerTLSContext(certificate_.der, certificate_.key.get()),
                                                std::move(router), options_);
    port_ = listener_->start(host, port);
    return port_;
  }

  std::unique_ptr<TLSTestClient> connect() { return std::make_unique<TLSTestClient>(port_); }

  std::optional<EventLoopGroup> group_{std::in_place, 2};
  TestCertificate certificate_ = TestCertificate::make();
  ListenerOptions options_;
  std::shared_ptr<HTTPSListener> listener_;
  std::uint16_t port_ = 0;
};

}  // namespace velto::testing
