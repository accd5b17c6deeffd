#include <QApplication>

#include <gtest/gtest.h>

#include "ContactSheet.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // CTest sets the environment for each test; listing the tests happens outside it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velto::gallery::prepareApplication();
  return RUN_ALL_TESTS();
}
