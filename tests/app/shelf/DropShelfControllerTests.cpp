/*
 * Runs the drop shelf's controller against fakes: its stored settings, the opening and closing of
 * its panel, the panel's position and the queue of sends. ShelfFixture holds the parts. A test
 * puts keys, button and drag count into f.probe->input and calls f.at with milliseconds since the
 * shelf was made, not since the last call; the controller reads the input at its next 50 ms tick.
 * f.ports records sends, notices and the holds and releases of browsing, and finish(i) ends the
 * send with index i. Queue tests move time with f.main.advance instead, which lets waiting sends
 * be tried again.
 */
#include <gtest/gtest.h>

#include <latch>
#include <stop_token>
#include <string>
#include <vector>

#include "ShelfFakes.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::ShelfFixture;

// The two keys of the default shortcut, which the fixture's shelf uses unless a test changes it.
constexpr std::uint32_t ctrlAlt = ShelfShortcut::control | ShelfShortcut::option;

// --- Settings ---

TEST(DropShelfSettings, FirstStartStoresTheDefaultShortcutAndLeavesTheShelfOff) {
  testing::TempFolder folder;
  auto defaults = std::make_shared<UserDefaults>(folder.path() / "standard.json");
  testing::TestRuntime main;
  // Empty ports are enough here, as only the stored settings are looked at.
  DropShelfController shelf(main.runtime, defaults, {});
  EXPECT_FALSE(shelf.enabled().get());
  EXPECT_EQ(shelf.shortcut().get(), ShelfShortcut::standard());
  // 786432 is 0xc0000, the same default that the next test falls back to.
  EXPECT_EQ(defaults->integer(DropShelfController::flagsKey), 786432);
  // Off is expressed by the missing key; unlike the shortcut, it is not written at the first
  // start.
  EXPECT_FALSE(defaults->contains(DropShelfController::enabledKey));
}

TEST(DropShelfSettings, StoredFlagsAreCleanedAndWrittenBack) {
  // Just a pair of known keys survives. 0x1c0000 has three bits and 0x40000 one, so both become
  // the default 0xc0000; 0x120000 | 0x100 loses only the stray 0x100; -5 falls back too; 0x140000
  // is already a valid pair and stays.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0x1c0000, 0xc0000}, {0x40000, 0xc0000}, {0x120000 | 0x100, 0x120000}, {-5, 0xc0000}, {0x140000, 0x140000}};
  for (const auto& [stored, kept] : cases) {
    SCOPED_TRACE(stored);
    testing::TempFolder folder;
    auto defaults = std::make_shared<UserDefaults>(folder.path() / "standard.json");
    defaults->setInteger(DropShelfController::flagsKey, stored);
    testing::TestRuntime main;
    DropShelfController shelf(main.runtime, defaults, {});
    EXPECT_EQ(shelf.shortcut().get()->flags, static_cast<std::uint32_t>(kept));
    EXPECT_EQ(defaults->integer(DropShelfController::flagsKey), kept);
  }
}

TEST(DropShelfSettings, EveryAssignmentIsStored) {
  ShelfFixture f(false);
  f.shelf->setEnabled(true);
  EXPECT_EQ(f.defaults->boolean(DropShelfController::enabledKey), true);
  f.shelf->setShortcut(ShelfShortcut{ShelfShortcut::shift | ShelfShortcut::command});
  EXPECT_EQ(f.defaults->integer(DropShelfController::flagsKey), 0x120000);
  f.shelf->setShortcut(std::nullopt);
  // No shortcut is stored as no key at all, not as zero.
  EXPECT_FALSE(f.defaults->contains(DropShelfController::flagsKey));
}

TEST(DropShelfSettings, NothingPollsWhileOffUnavailableOrWithoutAShortcut) {
  ShelfFixture off(false);
  off.at(2000);
  EXPECT_EQ(off.probe->reads, 1);  // the drag count taken at creation
  EXPECT_FALSE(off.probe->watching);

  ShelfFixture noShortcut;
  noShortcut.shelf->setShortcut(std::nullopt);
  // Read after the shortcut is cleared, so reads made earlier don't count.
  const int before = noShortcut.probe->reads;
  noShortcut.at(2000);
  EXPECT_EQ(noShortcut.probe->reads, before);

  ShelfFixture unavailable(true, false);
  EXPECT_FALSE(unavailable.shelf->available());
  unavailable.at(2000);
  // Without support the panel is not even created, although the shelf is switched on.
  EXPECT_FALSE(unavailable.panel);

  ShelfFixture on;
  on.at(1000);
  // One read at creation and one per 50 ms tick: 1000 / 50 = 20.
  EXPECT_EQ(on.probe->reads, 1 + 20);
  EXPECT_TRUE(on.probe->watching);
  on.shelf->setEnabled(false);
  EXPECT_FALSE(on.probe->watching);
  on.at(2000);
  // Another second passes with no further read, so switching off ends the ticks and doesn't just
  // ignore their input.
  EXPECT_EQ(on.probe->reads, 1 + 20);
}

// --- Timelines: the input from a time on, and whether the panel shows at that time ---

enum class Act { none, record, switchOff };

// A row is checked first and applied second: shown is the result of the rows before it, while
// mods, button, drags and act take effect from this time on.
struct Step {
  int at;  // ms after the shelf was made
  std::uint32_t mods;
  bool button;
  // A running count of drags. A rise in it is what tells a drag from a plain click, where the
  // button is down but the count stays the same.
  std::uint64_t drags;
  Act act;
  bool shown;
};

struct Timeline {
  const char* name;
  std::vector<Step> steps;
};

TEST(DropShelfTimelines, ThePanelFollowsTheKeysAndDrags) {
  // Times fall between ticks on purpose. Keys set at 0 are first seen at 50, so the 0.3 s end at
  // 350: hidden at 330, shown at 380. Keys dropped at 520 are seen at 550 and the panel starts
  // closing at 650, but it counts as shown during its 0.18 s fade, so 700 is still true and 900
  // false. Switched off at 100, it likewise still shows at 150.
  const Timeline timelines[] = {
      {"held without a drag opens after 0.3 s",
       {{0, ctrlAlt, false, 0, Act::none, false}, {330, ctrlAlt, false, 0, Act::none, false},
        {380, ctrlAlt, false, 0, Act::none, true}}},
      {"letting go for less than 0.1 s keeps it, 0.1 s closes it",
       {{0, ctrlAlt, false, 0, Act::none, false}, {400, 0, false, 0, Act::none, true},
        {460, ctrlAlt, false, 0, Act::none, true}, {520, 0, false, 0, Act::none, true},
        {610, 0, false, 0, Act::none, true}, {700, 0, false, 0, Act::none, true},
        {900, 0, false, 0, Act::none, false}}},
      {"a drag opens at the next tick",
       {{0, ctrlAlt, true, 1, Act::none, false}, {60, ctrlAlt, true, 1, Act::none, true}}},
      {"a click is no drag",
       {{0, ctrlAlt, true, 0, Act::none, false}, {200, ctrlAlt, true, 0, Act::none, false},
        {400, ctrlAlt, true, 0, Act::none, true}}},
      {"recording blocks the shortcut",
       {{0, ctrlAlt, false, 0, Act::record, false}, {1000, ctrlAlt, true, 1, Act::none, false}}},
      {"a third key blocks it",
       {{0, ctrlAlt | ShelfShortcut::shift, false, 0, Act::none, false},
        {1000, ctrlAlt | ShelfShortcut::shift, true, 1, Act::none, false}}},
      {"keys outside the table take no part",
       {{0, ctrlAlt | 0x10000, false, 0, Act::none, false}, {400, ctrlAlt | 0x10000, false, 0, Act::none, true}}},
      {"switching off while shown closes it and stops polling",
       {{0, ctrlAlt, true, 1, Act::none, false}, {100, ctrlAlt, true, 1, Act::switchOff, true},
        {150, ctrlAlt, true, 1, Act::none, true}, {400, ctrlAlt, true, 2, Act::none, false},
        {2000, ctrlAlt, true, 3, Act::none, false}}},
  };
  for (const auto& timeline : timelines) {
    SCOPED_TRACE(timeline.name);
    // A new fixture per timeline, since the times are absolute and the clock starts at 0.
    ShelfFixture f;
    for (const Step& step : timeline.steps) {
      SCOPED_TRACE(step.at);
      f.at(step.at);
      // Has to come before the new input is set, or the row's own keys would seem to be what is
      // checked.
      EXPECT_EQ(f.shown(), step.shown);
      f.probe->input = ShelfInput{step.mods, step.button, step.drags};
      if (step.act == Act::record) f.shelf->setRecording(true);
      if (step.act == Act::switchOff) f.shelf->setEnabled(false);
    }
  }
}

TEST(DropShelfTimelines, AnOpeningListsPairedDevicesBesideThePointerAndPresentsAfterwards) {
  ShelfFixture f;
  f.ports.entries = {{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt}};
  f.probe->input = ShelfInput{ctrlAlt, true, 1};
  std::vector<bool> presented;
  auto sub = f.shelf->presented().subscribe([&](bool on) { presented.push_back(on); });
  f.at(60);
  ASSERT_TRUE(f.shown());
  EXPECT_EQ(f.shelf->devices().get(), f.ports.entries);
  // The expected frame passes no area, so the default applies; with the pointer at (500, 400) it
  // comes to (528, 330).
  EXPECT_EQ(f.panel->frame, DropShelfController::frame(QSizeF(300, 200), QPointF(500, 400)));
  EXPECT_EQ(presented, (std::vector<bool>{true}));
  EXPECT_FALSE(f.shelf->waitingForDrag().get());
  EXPECT_EQ(f.ports.holds, 1);

  // The drag ends and the keys go: it closes and browsing is given up.
  f.probe->input = ShelfInput{0, false, 1};
  // The release is seen at the 100 tick, the panel starts closing at 200 and has faded by 380,
  // just before this check.
  f.at(400);
  EXPECT_FALSE(f.shown());
  EXPECT_TRUE(f.shelf->waitingForDrag().get());
  EXPECT_EQ(presented.back(), false);
  EXPECT_EQ(f.ports.releases, 1);
}

TEST(DropShelfTimelines, AfterADropHeldKeysDoNotReopenUntilLetGo) {
  ShelfFixture f;
  const DeviceEntry phone{"a", "Phone", DevicePlatform::ios, true, false, std::nullopt};
  f.ports.entries = {phone};
  f.probe->input = ShelfInput{ctrlAlt, true, 1};
  f.at(60);
  ASSERT_TRUE(f.shown());
  f.dropOn(phone, {SharedItem::text("hi")});
  EXPECT_EQ(f.shelf->dropped().get(), (ShelfDrop{"a", false}));
  // The drop closes it 0.9 s later though the keys stay held and the drag goes on.
  f.at(60 + 900 + 180 + 60);
  // The drop was at 60; 900 ms on show, 180 ms of fade and 60 ms to cover a tick make 1200.
  EXPECT_FALSE(f.shown());
  EXPECT_FALSE(f.shelf->dropped().get());
  // Keys and drag count are unchanged since the drop. Without the wait for a release, the held
  // keys would open the panel again within this time.
  f.at(2000);
  EXPECT_FALSE(f.shown());
  // Let go, then held again during a new drag: it opens again.
  f.probe->input = ShelfInput{0, false, 1};
  // Time has to pass here so that a tick sees the keys up; setting both inputs in a row would hide
  // the release from the controller.
  f.at(2100);
  f.probe->input = ShelfInput{ctrlAlt, true, 2};
  f.at(2200);
  EXPECT_TRUE(f.shown());
}

// A paired phone in view, and the panel opened by a drag with the keys held.
DeviceEntry openDuringADrag(ShelfFixture& f) {
  const DeviceEntry phone{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt};
  f.ports.entries = {phone};
  f.ports.inView = {"a"};
  f.probe->input = ShelfInput{ctrlAlt, true, 1};
  // Just past the first tick at 50, so call this on a fresh fixture whose clock is still at 0.
  f.at(60);
  return phone;
}

TEST(DropShelfTimelines, BrowsingIsGivenUpOnceThePanelGoesAfterASendEndedDuringTheDrag) {
  ShelfFixture f;
  const DeviceEntry phone = openDuringADrag(f);
  ASSERT_TRUE(f.shown());
  f.dropOn(phone, {SharedItem::text("hi")});
  ASSERT_EQ(f.ports.sends.size(), 1u);
  f.ports.finish(0);
  EXPECT_TRUE(f.shelf->queue().get().empty());
  // The keys go, then the drag ends while the card fades out.
  f.probe->input = ShelfInput{0, true, 1};
  // At 1020 the card is in the middle of its fade, which runs from 960 to 1140, so it still counts
  // as shown.
  f.at(60 + 900 + 60);
  ASSERT_TRUE(f.shown());
  f.probe->input = ShelfInput{0, false, 1};
  f.at(60 + 900 + 180 + 60);
  EXPECT_FALSE(f.shown());
  EXPECT_EQ(f.ports.holds, 1);
  // The queue emptied while the panel was up and the drag ended during the fade. Neither moment
  // may lose the release, and the two together must not release twice.
  EXPECT_EQ(f.ports.releases, 1);
}

TEST(DropShelfTimelines, ADragOverThePanelKeepsItAfterTheKeysGoUntilTheDragEnds) {
  struct Case {
    const char* name;
    bool onRow;       // the drag is over a device row
    bool overCard;    // the pointer is inside the panel
    bool keptByHover;
  };
  const Case cases[] = {
      {"over a row", true, false, true},
      {"over the card between rows", false, true, true},
      {"beside the card", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfFixture f;
    f.ports.entries = {{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt}};
    f.probe->input = ShelfInput{ctrlAlt, true, 1};
    f.at(60);
    ASSERT_TRUE(f.shown());
    if (c.onRow) f.shelf->setTargeted("a");
    // The controller compares the pointer with the panel's own frame, so its centre is inside
    // whatever the frame's position.
    if (c.overCard) f.probe->at = f.panel->frame.center();
    // The keys go while the drag goes on: well past the bounce and the fade.
    f.probe->input = ShelfInput{0, true, 1};
    // Without a hover the release is seen at 100, closing starts at 200 and the fade is over at
    // 380, long before 700.
    f.at(700);
    EXPECT_EQ(f.shown(), c.keptByHover);
    // The drag ends without a drop (Escape): the panel goes.
    f.probe->input = ShelfInput{0, false, 1};
    // The end of the drag is seen at 750; even with the full 100 ms bounce and 180 ms fade the
    // panel is gone by 1030.
    f.at(1100);
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(f.ports.releases, 1);
  }
}

TEST(DropShelfTimelines, ADropStillLoadingWhenThePanelGoesKeepsTheBrowserHeld) {
  ShelfFixture f;
  const DeviceEntry phone = openDuringADrag(f);
  ASSERT_TRUE(f.shown());
  // The only pool thread is busy: the drop's loading waits for it (a slow disk).
  std::latch disk(1);
  f.main.pool.submit([&disk](std::stop_token) { disk.wait(); });
  struct Free {
    std::latch& disk;
    ~Free() { disk.count_down(); }
  } freeOnExit{disk};
  // Called on the shelf directly because the loading has to stay unfinished; after dropOn the
  // other tests find the send already started.
  f.shelf->drop({SharedItem::text("hi")}, phone);
  f.probe->input = ShelfInput{0, false, 1};
  f.at(60 + 900 + 180 + 100);
  ASSERT_FALSE(f.shown());
  // An item enters the queue only once it is loaded. An empty queue is therefore not enough to
  // give browsing up: a drop still loading has to count as well.
  EXPECT_TRUE(f.shelf->queue().get().empty());
  EXPECT_EQ(f.ports.releases, 0);

  disk.count_down();
  // Loading finishes on the pool thread, so the test has to wait for the send instead of expecting
  // it at once.
  ASSERT_TRUE(f.main.runUntil([&] { return !f.ports.sends.empty(); }));
  EXPECT_EQ(f.ports.releases, 0);
  f.ports.finish(0);
  EXPECT_EQ(f.ports.holds, 1);
  EXPECT_EQ(f.ports.releases, 1);
}

TEST(DropShelfTimelines, EachOpeningTellsThePanelWhetherACompositorRunsNow) {
  ShelfFixture f;
  const bool compositors[] = {true, false, true};
  std::uint64_t drags = 0;
  int at = 0;
  for (const bool running : compositors) {
    // Each opening needs a higher count, or the controller would see no new drag.
    ++drags;
    f.probe->input = ShelfInput{ctrlAlt, true, drags, running};
    at += 60;
    f.at(at);
    ASSERT_TRUE(f.shown());
    f.probe->input = ShelfInput{0, false, drags, running};
    // 500 ms cover the tick that sees the release, the 100 ms bounce and the 180 ms fade.
    at += 500;
    f.at(at);
    ASSERT_FALSE(f.shown());
  }
  // The value changes between openings, so one remembered from the first opening would fail here.
  EXPECT_EQ(f.panel->compositedAtShow, (std::vector<bool>{true, false, true}));
}

// --- The frame ---

TEST(DropShelfFrame, BesideThePointerInsideTheArea) {
  struct Case {
    const char* name;
    QSizeF size;
    QPointF point;
    std::optional<QRectF> area;
    QRectF frame;
  };
  const QRectF screen(0, 0, 1440, 900);
  // The panel goes 28 right of the pointer and 70 above it, with 8 kept free at the edges. At x
  // 1430 the right side would reach 1758, so it flips to 1430 - 28 - 300 = 1102. At y 890 the top
  // is held at 900 - 8 - 200 = 692. If the panel is too large, the right and bottom limits are
  // applied last: 1440 - 8 - 1600 = -168.
  const Case cases[] = {
      {"right of the pointer, 70 above it", {300, 200}, {500, 400}, screen, {528, 330, 300, 200}},
      {"near the right edge: left of the pointer", {300, 200}, {1430, 400}, screen, {1102, 330, 300, 200}},
      {"near the top: 8 below it", {300, 200}, {500, 30}, screen, {528, 8, 300, 200}},
      {"near the bottom: 8 above it", {300, 200}, {500, 890}, screen, {528, 692, 300, 200}},
      {"flipped past the left edge: 8 inside it", {1000, 200}, {1000, 400}, screen, {8, 330, 1000, 200}},
      {"larger than the area: right and bottom margins win", {1600, 1000}, {500, 400}, screen,
       {-168, -108, 1600, 1000}},
      {"a second screen's area", {300, 200}, {1500, 500}, QRectF(1440, 0, 1920, 1080), {1528, 430, 300, 200}},
      {"no screen: 1440 by 900 at the origin", {300, 200}, {1430, 890}, std::nullopt, {1102, 692, 300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DropShelfController::frame(c.size, c.point, c.area), c.frame);
  }
}

// --- The queue ---

class DropShelfQueue : public ::testing::Test {
 protected:
  DropShelfQueue() {
    f.ports.entries = {phone, laptop};
    // Both devices are in view, so a drop is sent at once; tests that need waiting entries clear
    // this first.
    f.ports.inView = {"a", "b"};
  }

  const QueuedSend& only() {
    // A failed EXPECT doesn't stop the function and front() needs an entry, so call this only with
    // something queued.
    EXPECT_EQ(f.shelf->queue().get().size(), 1u);
    return f.shelf->queue().get().front();
  }

  ShelfFixture f;
  const DeviceEntry phone{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt};
  const DeviceEntry laptop{"b", "Laptop", DevicePlatform::macos, true, true, std::nullopt};
};

TEST_F(DropShelfQueue, ErrorsThatMayPassWaitOthersEnd) {
  struct Case {
    VeltoClientError error;
    bool waits;
    std::vector<std::pair<std::string, std::string>> notices;
  };
  // Failures to reach the device keep the entry for another try and say nothing. The others drop
  // it, with a notice, except for a cancelled send, which ends silently.
  const Case cases[] = {
      {VeltoClientError::makeTransport("Not reachable"), true, {}},
      {VeltoClientError(VeltoClientError::notReceiving), true, {}},
      {VeltoClientError(VeltoClientError::timedOut), true, {}},
      {VeltoClientError(VeltoClientError::cancelled), false, {}},
      {VeltoClientError(VeltoClientError::declined), false,
       {{"Couldn't send to Phone",
         "\u201Chi\u201D: " + VeltoClientError(VeltoClientError::declined).description()}}},
      {VeltoClientError::makeHTTP(500, std::nullopt), false,
       {{"Couldn't send to Phone", "\u201Chi\u201D: " + VeltoClientError::makeHTTP(500, std::nullopt).description()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.description());
    // Uses its own fixture instead of f, so sends, notices and queue entries don't carry over from
    // one error to the next.
    ShelfFixture g;
    g.ports.entries = {phone};
    g.ports.inView = {"a"};
    g.dropOn(phone, {SharedItem::text("hi")});
    ASSERT_EQ(g.ports.sends.size(), 1u);
    g.ports.finish(0, c.error);
    EXPECT_EQ(g.shelf->queue().get().size(), c.waits ? 1u : 0u);
    if (c.waits) {
      EXPECT_TRUE(g.shelf->queue().get().front().waited);
      EXPECT_EQ(g.shelf->waiting().size(), 1u);
      EXPECT_EQ(g.ports.state("a"), SendState::idle());  // the failed state is cleared
    }
    EXPECT_EQ(g.ports.notices, c.notices);
  }
}

TEST_F(DropShelfQueue, ARetryWaitsForTheNextTickAndSentToFollowsOnlyAfterWaiting) {
  f.dropOn(phone, {SharedItem::text("hi")});
  ASSERT_EQ(f.ports.sends.size(), 1u);
  f.ports.finish(0, VeltoClientError(VeltoClientError::notReceiving));
  // No second attempt at once, though the device is still listed.
  f.main.runUntilIdle();
  EXPECT_EQ(f.ports.sends.size(), 1u);
  f.main.advance(3s);
  ASSERT_EQ(f.ports.sends.size(), 2u);
  // An entry whose attempt is running is still queued but no longer counts as waiting.
  EXPECT_EQ(f.shelf->waiting().size(), 0u);
  f.ports.finish(1);
  EXPECT_TRUE(f.shelf->queue().get().empty());
  EXPECT_EQ(f.ports.notices, (std::vector<std::pair<std::string, std::string>>{{"Sent to Phone", "\u201Chi\u201D"}}));

  // A send that goes through at its first attempt tells nothing.
  f.dropOn(laptop, {SharedItem::text("again")});
  f.ports.finish(2);
  // Still the one notice from before: the laptop's entry never waited, so its success is not
  // announced.
  EXPECT_EQ(f.ports.notices.size(), 1u);
}

TEST_F(DropShelfQueue, AnAwayDeviceGetsItsEntriesInOrderOnceBack) {
  f.ports.inView.clear();
  const auto first = f.file("one.txt");
  const auto second = f.file("two.txt");
  f.dropOn(phone, {SharedItem::files({first})});
  f.dropOn(phone, {SharedItem::files({second})});
  f.dropOn(laptop, {SharedItem::text("t")});
  EXPECT_EQ(f.shelf->dropped().get(), (ShelfDrop{"b", false}));
  EXPECT_EQ(f.shelf->waiting().size(), 3u);
  f.main.advance(3s);
  // The retry tick has passed, but with neither device in view it starts nothing and the entries
  // stay.
  EXPECT_TRUE(f.ports.sends.empty());

  f.ports.inView = {"a", "b"};
  f.main.advance(3s);
  // One at a time per device, devices side by side.
  ASSERT_EQ(f.ports.sends.size(), 2u);
  EXPECT_EQ(f.ports.sends[0].items.front().file()->name, "one.txt");
  EXPECT_EQ(f.ports.sends[1].deviceID, "b");
  f.ports.finish(0);
  // The phone's second file starts as soon as its first ends, without waiting for a tick.
  ASSERT_EQ(f.ports.sends.size(), 3u);
  EXPECT_EQ(f.ports.sends[2].items.front().file()->name, "two.txt");
}

TEST_F(DropShelfQueue, AFileChangedOrGoneMeanwhileIsTakenAsItIsNow) {
  f.ports.inView.clear();
  const auto grown = f.file("grown.txt", "12345");
  const auto gone = f.file("gone.txt");
  f.dropOn(phone, {SharedItem::files({grown})});
  f.dropOn(laptop, {SharedItem::files({gone})});
  f.file("grown.txt", "1234567890");
  std::filesystem::remove(gone);
  f.ports.inView = {"a", "b"};
  f.main.advance(3s);
  // Files are looked at again right before sending: the first goes out with its new size of 10
  // instead of 5, and the missing one never reaches the ports.
  ASSERT_EQ(f.ports.sends.size(), 1u);
  EXPECT_EQ(f.ports.sends[0].items.front().file()->size, 10);
  EXPECT_EQ(f.ports.notices, (std::vector<std::pair<std::string, std::string>>{
                                 {"Couldn't send gone.txt", "The file isn't there anymore."}}));
}

TEST_F(DropShelfQueue, AFileThatWentDuringAFailedAttemptEndsInsteadOfWaitingForever) {
  const auto path = f.file("a.txt");
  f.dropOn(phone, {SharedItem::files({path})});
  std::filesystem::remove(path);
  // A transport error would normally keep the entry waiting. The missing file takes precedence, as
  // no later attempt could succeed.
  f.ports.finish(0, VeltoClientError::makeTransport("read failed"));
  EXPECT_TRUE(f.shelf->queue().get().empty());
  EXPECT_EQ(f.ports.notices, (std::vector<std::pair<std::string, std::string>>{
                                 {"Couldn't send a.txt", "The file isn't there anymore."}}));
}

TEST_F(DropShelfQueue, WhatCannotBeReadIsRefusedAtTheDrop) {
  std::filesystem::create_directory(f.folder.path() / "folder");
  f.dropOn(phone, {SharedItem::files({f.folder.path() / "folder"}), SharedItem::files({f.folder.path() / "none"})});
  EXPECT_TRUE(f.shelf->queue().get().empty());
  EXPECT_TRUE(f.ports.sends.empty());
  // Two unreadable items of one drop give a single notice.
  EXPECT_EQ(f.ports.notices, (std::vector<std::pair<std::string, std::string>>{
                                 {"Couldn't send that", "Velto couldn't read what was dropped."}}));
  // Browsing is held from the drop on, before it is known whether anything can be read, so a
  // refusal has to give it back.
  EXPECT_EQ(f.ports.holds, 1);
  EXPECT_EQ(f.ports.releases, 1);
}

TEST_F(DropShelfQueue, CancellingARunningSendStopsItSilently) {
  f.dropOn(phone, {SharedItem::text("hi")});
  // A copy, because cancel removes the entry from the queue.
  const QueuedSend entry = only();
  ASSERT_TRUE(entry.attempting);
  f.shelf->cancel(entry);
  EXPECT_EQ(f.ports.cancels, std::vector<std::string>{"a"});
  EXPECT_TRUE(f.shelf->queue().get().empty());
  // The port reports the end after the entry is already gone; that late report must neither fail
  // nor raise a notice.
  f.ports.finish(0, VeltoClientError(VeltoClientError::cancelled));
  EXPECT_TRUE(f.ports.notices.empty());
  // The retry timer went with the last entry.
  f.ports.inView.clear();
  f.main.advance(10s);
  EXPECT_EQ(f.ports.sends.size(), 1u);
}

TEST_F(DropShelfQueue, OneBrowsingHoldWhileSendsWaitGivenUpWhenTheQueueEmpties) {
  f.ports.inView.clear();
  f.dropOn(phone, {SharedItem::text("one")});
  f.dropOn(laptop, {SharedItem::text("two")});
  EXPECT_EQ(f.ports.holds, 1);
  f.ports.inView = {"a"};
  f.main.advance(3s);
  f.ports.finish(0);
  // The laptop's entry still waits, so the end of the phone's send must not give up the hold they
  // share.
  EXPECT_EQ(f.ports.releases, 0);
  // Cancelling the last waiting entry gives the hold up too.
  f.shelf->cancel(only());
  EXPECT_EQ(f.ports.releases, 1);
  EXPECT_EQ(f.ports.holds, 1);
}

TEST(QueuedSendTitle, NamesWhatWasDropped) {
  const auto file = [](const char* name) { return OutgoingItem{OutgoingItem::File{name, name, 1, "text/plain"}}; };
  const std::string fifty(50, 'x');
  // Text is cut to 40 characters, so fifty x's become forty between the quotes, with no sign of
  // the cut. Two or more items give just their number, whatever their kinds.
  const std::pair<std::vector<OutgoingItem>, std::string> cases[] = {
      {{file("a.txt")}, "a.txt"},
      {{OutgoingItem::makeText(fifty)}, "\u201C" + std::string(40, 'x') + "\u201D"},
      {{OutgoingItem::makeURL("https://example.com/x")}, "https://example.com/x"},
      {{file("a"), file("b")}, "2 items"},
      {{file("a"), OutgoingItem::makeText("t"), OutgoingItem::makeURL("u")}, "3 items"},
  };
  for (const auto& [items, title] : cases) {
    QueuedSend entry;
    entry.items = items;
    EXPECT_EQ(entry.title(), title);
  }
}

}  // namespace
}  // namespace velto
