// The main of every Qt test executable (see velto_qt_test_suite).
#include <gtest/gtest.h>

#include "QtTestRun.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs neither a display nor an application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  return velto::testing::runQtTests(argc, argv, static_cast<velto::testing::TestDesktop>(VELTO_TEST_DISPLAY),
                                    VELTO_TEST_SMALL_SCREEN != 0);
}
