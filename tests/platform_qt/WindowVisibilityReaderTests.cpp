/*
 * Shows, hides, minimises and destroys real widgets and collects what the reader calls back with,
 * so that each test can compare the whole sequence of reports with the changes it made.
 */
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/qt/WindowVisibilityReader.hpp"

namespace velto {
namespace {

TEST(WindowVisibilityReader, ReportsChangesOnlyAndFalseWhenDestroyedWhileVisible) {
  QList<bool> reports;
  auto* window = new QWidget;
  auto* content = new QWidget(window);  // the reader sits on a view inside the window
  new QVBoxLayout(window);
  window->layout()->addWidget(content);
  new WindowVisibilityReader(content, [&](bool visible) { reports.append(visible); });
  EXPECT_TRUE(reports.isEmpty());

  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->update();  // another expose: no second report
  QApplication::processEvents();
  window->hide();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->showMinimized();
  // The reports so far are true, false, true; the minimising adds a fourth, false, and showNormal
  // below a fifth, true.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 4; }, 30000)) << "the minimising was seen";
  window->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 5; }, 5000));
  // The window is visible at this point, so destroying it adds the closing false; the list
  // outlives the callback that writes to it.
  delete window;

  EXPECT_EQ(reports, (QList<bool>{true, false, true, false, true, false}));
}

TEST(WindowVisibilityReader, ANeverShownWindowReportsNothing) {
  QList<bool> reports;
  auto* window = new QWidget;
  new WindowVisibilityReader(window, [&](bool visible) { reports.append(visible); });
  delete window;
  EXPECT_TRUE(reports.isEmpty());
}

}  // namespace
}  // namespace velto
