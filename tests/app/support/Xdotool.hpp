#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QtTestRun.hpp"

namespace velto::testing {

// Runs xdotool with the arguments on the test's display, serving Qt's events meanwhile; the
// test fails when it fails.
inline void xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  ASSERT_EQ(runServingEvents(arguments).exitCode, 0);
}

}  // namespace velto::testing
