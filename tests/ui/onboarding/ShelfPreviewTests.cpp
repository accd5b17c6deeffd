// The drop shelf's illustration: its phase at fixed times, and the still frame.
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "ui/onboarding/ShelfPreview.hpp"

namespace velto {
namespace {

// Times inside each 1.4 s period, counted from 1 January 2001 (UTC).
QDateTime at(double seconds) {
  return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
}

TEST(ShelfPreview, PhasesRunZeroOneTwoEveryPeriodAndStandStillWithReducedMotion) {
  const std::pair<double, int> cases[] = {
      {0.7, 0}, {2.1, 1}, {3.5, 2}, {4.9, 0}, {1.3, 0}, {1.5, 1},
      // Far from the reference date: a whole number of cycles later (3 × 1.4 s each).
      {4.2 * 100'000'000 + 0.7, 0}, {4.2 * 100'000'000 + 2.1, 1},
  };
  for (const auto& [seconds, phase] : cases) {
    EXPECT_EQ(ShelfPreview::phase(at(seconds), false), phase) << seconds;
    EXPECT_EQ(ShelfPreview::phase(at(seconds), true), 1) << seconds;
  }
}

TEST(ShelfPreview, TheWidgetDrawsThePhaseOfItsClock) {
  double now = 0.7;
  ShelfPreview preview(nullptr, [&] { return at(now); });
  preview.setStill(false);
  EXPECT_EQ(preview.currentPhase(), 0);
  now = 3.5;
  preview.show();
  EXPECT_EQ(preview.currentPhase(), 2);
  preview.setStill(true);
  EXPECT_EQ(preview.currentPhase(), 1);
  EXPECT_EQ(preview.height(), ShelfPreview::fixedHeight);
}

}  // namespace
}  // namespace velto
