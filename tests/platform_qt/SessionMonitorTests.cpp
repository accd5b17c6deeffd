#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeLogind.hpp"
#include "FakeScreenSaver.hpp"
#include "PrivateBus.hpp"
#include "platform/qt/SessionMonitor.hpp"

namespace velto {
namespace {

using testing::FakeLogind;
using testing::FakeScreenSaver;
using testing::PrivateBus;

constexpr int wait = 10000;

QList<bool> reports(const QSignalSpy& spy) {
  QList<bool> values;
  for (const auto& arguments : spy) values.append(arguments.first().toBool());
  return values;
}

TEST(SessionMonitor, SleepScreenAndSessionReportsDecideInArrivalOrder) {
  PrivateBus system, session;
  // A locked session at start tells when the monitor has found and subscribed to it.
  FakeLogind logind(system.connect(), /*lockedHint=*/true);
  FakeScreenSaver saver(session.connect());
  SessionMonitor monitor(system.connect(), session.connect());
  QSignalSpy spy(&monitor, &SessionState::asleepChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));
  EXPECT_FALSE(monitor.asleep());
  logind.setLockedHint(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.screenLocked(); }, wait));

  // The two buses do not order their signals between them: each step waits for its effect.
  logind.prepareForSleep(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 1; }, wait));
  saver.setActive(true);  // still asleep: no change to report
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));
  logind.prepareForSleep(false);  // the latest report wins, though the screen saver runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 2; }, wait));
  logind.setActive(false);  // switched to another user's session
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 3; }, wait));
  logind.setActive(true, FakeLogind::Announce::invalidation);
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 4; }, wait));
  saver.setActive(false);  // no change
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.screenLocked(); }, wait));
  saver.setActive(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 5; }, wait));

  EXPECT_EQ(reports(spy), (QList<bool>{true, false, true, false, true}));
  EXPECT_TRUE(monitor.asleep());
}

TEST(SessionMonitor, LockedWhileTheSessionSaysSoOrAScreenSaverRuns) {
  PrivateBus system, session;
  FakeLogind logind(system.connect(), /*lockedHint=*/true);
  auto gnome = std::make_unique<FakeScreenSaver>(session.connect(), FakeScreenSaver::Kind::gnome, /*active=*/false);
  FakeScreenSaver freedesktop(session.connect());
  SessionMonitor monitor(system.connect(), session.connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));

  logind.setLockedHint(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.screenLocked(); }, wait));
  logind.setLockedHint(true, FakeLogind::Announce::invalidation);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));
  logind.setLockedHint(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.screenLocked(); }, wait));

  freedesktop.setActive(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));
  freedesktop.setActive(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.screenLocked(); }, wait));

  gnome->setActive(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));
  // A screen saver that goes away (crashed, logged out) locks nothing any more.
  gnome.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.screenLocked(); }, wait));
}

TEST(SessionMonitor, ReadsAnActiveScreenSaverAtStart) {
  PrivateBus system, session;
  FakeScreenSaver gnome(session.connect(), FakeScreenSaver::Kind::gnome, /*active=*/true);
  SessionMonitor monitor(system.connect(), session.connect());
  EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.screenLocked(); }, wait));
  EXPECT_FALSE(monitor.asleep());  // the state at start is no report
}

TEST(SessionMonitor, WithoutServicesOrBusesNothingIsLockedOrAsleep) {
  PrivateBus system, session;
  SessionMonitor empty(system.connect(), session.connect());
  SessionMonitor disconnected(QDBusConnection("velto-no-such-connection"), QDBusConnection("velto-no-such-connection"));
  QTest::qWait(300);
  for (const SessionMonitor* monitor : {&empty, &disconnected}) {
    EXPECT_FALSE(monitor->screenLocked());
    EXPECT_FALSE(monitor->asleep());
  }
}

}  // namespace
}  // namespace velto
