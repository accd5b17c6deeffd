#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "TaskOutcome.hpp"
#include "TempFolder.hpp"
#include "TestRuntime.hpp"
#include "client/VeltoClient.hpp"
#include "kit/DeviceIdentity.hpp"

namespace velto::testing {

// What a client operation ended with: its value, or its error.
template <class T>
struct Outcome {
  std::optional<typename TaskOutcome<T>::Value> value;
  std::optional<VeltoClientError> error;
  bool done = false;

  bool failedWith(const VeltoClientError& expected) const { return error && *error == expected; }
};

// A client of this device (a fresh identity) on the test's own main executor, in a home of its
// own (fetched representations go to its cache folder).
class ClientFixture : public IsolatedHome {
 protected:
  template <class Make>
  auto start(Make make) {
    return startTask(main.runtime, std::move(make));
  }

  // Its outcome once it has ended; an error other than the client's fails the test.
  template <class T>
  Outcome<T> finish(const StartedTask<T>& running) {
    EXPECT_TRUE(main.runUntil([&] { return running.outcome->done; })) << "the operation did not end";
    Outcome<T> outcome;
    outcome.value = running.outcome->value;
    outcome.done = running.outcome->done;
    if (running.outcome->error) {
      try {
        std::rethrow_exception(running.outcome->error);
      } catch (const VeltoClientError& error) {
        outcome.error = error;
      }
    }
    return outcome;
  }

  // Runs the operation that `make` returns to its end.
  template <class Make>
  auto run(Make make) {
    return finish(start(std::move(make)));
  }

  TestRuntime main;
  const DeviceIdentity identity = DeviceIdentity::generate(Date::now());
  VeltoClient client{main.runtime, LocalPeer{identity.id, "Test Laptop", DevicePlatform::macos}};
};

}  // namespace velto::testing
