// The clipboard of a Wayland session through data-control, against a compositor of the test's
// own (FakeCompositor) that tells of the clipboard the way the test says.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "FakeCompositor.hpp"
#include "platform/wayland/DataControl.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// A DataControl whose selections the test waits for.
class Watcher {
 public:
  explicit Watcher(const FakeCompositor& compositor) {
    DataControl::Options options;
    options.wanted = [](const std::vector<std::string>& offered) {
      std::vector<DataControl::Wanted> wanted;
      for (const auto& type : offered) wanted.push_back({type, 1024});
      return wanted;
    };
    DataControl::Events events;
    events.selection = [this](DataControl::Selection selection) {
      std::lock_guard lock(mutex_);
      selections_.push_back(std::move(selection));
      changed_.notify_all();
    };
    events.written = [this](std::uint64_t write, bool took) {
      std::lock_guard lock(mutex_);
      written_.emplace_back(write, took);
      changed_.notify_all();
    };
    events.refused = [this](std::string reason) {
      std::lock_guard lock(mutex_);
      refusals_.push_back(std::move(reason));
    };
    events.ended = [this](std::string) {
      std::lock_guard lock(mutex_);
      ended_ = true;
    };
    control_ = DataControl::connect(std::move(options), std::move(events), compositor.socket().c_str());
  }

  bool connected() const { return control_ != nullptr; }
  DataControl& control() { return *control_; }

  // What was said of our writes (their number, whether they took), once it was said of
  // `count` (none after 10 s); and the refusals said by then.
  std::optional<std::vector<std::pair<std::uint64_t, bool>>> written(std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return written_.size() >= count; })) return std::nullopt;
    return written_;
  }
  std::vector<std::string> refusals() {
    std::lock_guard lock(mutex_);
    return refusals_;
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // The selections told so far, once there are `count` of them (none after 10 s).
  std::optional<std::vector<DataControl::Selection>> selections(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return selections_.size() >= count; })) return std::nullopt;
    return selections_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DataControl::Selection> selections_;
  std::vector<std::pair<std::uint64_t, bool>> written_;
  std::vector<std::string> refusals_;
  bool ended_ = false;
  // Last: its thread calls into the members above.
  std::unique_ptr<DataControl> control_;
};

// What the clipboard held when we came is no change, however the compositor tells it (or does
// not, when it is empty); the first copy made afterwards is one.
TEST(DataControl, OnlyWhatIsToldBeforeTheFirstRoundtripIsTheInitialClipboard) {
  const struct {
    const char* what;
    FakeCompositor::EmptyClipboard empty;
    bool heldBefore;
  } cases[] = {
      {"an empty clipboard, told (sway)", FakeCompositor::EmptyClipboard::told, false},
      {"an empty clipboard, not told (KWin)", FakeCompositor::EmptyClipboard::untold, false},
      {"a copy there before", FakeCompositor::EmptyClipboard::untold, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCompositor compositor(c.empty);
    if (c.heldBefore) compositor.copy({{"text/plain", "there before"}});
    Watcher watcher(compositor);
    ASSERT_TRUE(watcher.connected());
    const std::size_t told = c.heldBefore || c.empty == FakeCompositor::EmptyClipboard::told ? 1 : 0;
    if (told) {
      const auto first = watcher.selections(1);
      ASSERT_TRUE(first);
      EXPECT_TRUE(first->front().initial);
      EXPECT_EQ(first->front().data, (c.heldBefore ? std::map<std::string, std::string>{{"text/plain", "there before"}}
                                                   : std::map<std::string, std::string>{}));
    }
    // The user copies once Velto is running: after the compositor has handled its requests.
    ASSERT_TRUE(compositor.waitForClipboardDevice(10s));
    compositor.copy({{"text/plain;charset=utf-8", "the first copy"}});
    const auto all = watcher.selections(told + 1);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), told + 1);
    EXPECT_FALSE(all->back().initial) << "the user's first copy was taken for what the clipboard held before";
    EXPECT_EQ(all->back().data.at("text/plain;charset=utf-8"), "the first copy");
  }
}

// Our write took unless the compositor cancelled it with nothing told in its place, however
// late the cancel comes: told back to us, handled without a word (not every compositor tells a
// program of its own selection), or replaced at once by another program's copy or by our next
// write, it took; cancelled, at once or by a compositor that takes its time, it did not, and
// that is said as a refusal. Once the compositor has ended our clipboard device, the write it
// left unanswered and every later one are answered at once: not taken.
TEST(DataControl, AWriteTookUnlessTheCompositorCancelledItWithNothingInItsPlace) {
  using Selections = FakeCompositor::ClientSelection;
  using Written = std::vector<std::pair<std::uint64_t, bool>>;
  const struct {
    const char* what;
    Selections selections;
    std::chrono::milliseconds slowness;
    // Two writes, one right after the other, or the second once the first was answered.
    int writes;
    bool backToBack;
    Written written;
    std::size_t refusals;
    // What another program's copy put on the clipboard, told after the initial selection.
    std::optional<std::string> told;
    bool ended;
  } cases[] = {
      {"taken and told", Selections::taken, 0ms, 1, false, {{1, true}}, 0, std::nullopt, false},
      {"taken untold", Selections::ignored, 0ms, 1, false, {{1, true}}, 0, std::nullopt, false},
      {"replaced by another program's copy at once", Selections::replacedByAnother, 0ms, 1, false, {{1, true}}, 0,
       FakeCompositor::anotherCopy, false},
      {"cancelled at once", Selections::cancelled, 0ms, 1, false, {{1, false}}, 1, std::nullopt, false},
      {"cancelled after 1.5 s", Selections::cancelled, 1500ms, 1, false, {{1, false}}, 1, std::nullopt, false},
      {"replaced by our next write, itself cancelled", Selections::cancelled, 1500ms, 2, true, {{1, true}, {2, false}}, 1,
       std::nullopt, false},
      {"the device ended, and a write after that", Selections::endsDevice, 0ms, 2, false, {{1, false}, {2, false}}, 0,
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCompositor compositor(FakeCompositor::EmptyClipboard::told, c.selections, c.slowness);
    Watcher watcher(compositor);
    ASSERT_TRUE(watcher.connected());
    ASSERT_TRUE(watcher.selections(1));
    watcher.control().setSelection({"text/plain;charset=utf-8", "text/plain"});
    if (c.writes == 2) {
      if (!c.backToBack) {
        ASSERT_TRUE(watcher.written(1));
      }
      watcher.control().setSelection({"text/plain;charset=utf-8", "text/html"});
    }
    const auto written = watcher.written(c.written.size());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.written);
    EXPECT_EQ(watcher.refusals().size(), c.refusals);
    EXPECT_EQ(watcher.ended(), c.ended);
    // Our own selection told back is no change; another program's copy is one.
    const auto told = watcher.selections(c.told ? 2 : 1);
    ASSERT_TRUE(told);
    ASSERT_EQ(told->size(), c.told ? 2u : 1u);
    if (c.told) {
      EXPECT_FALSE(told->back().initial);
      EXPECT_EQ(told->back().data.at("text/plain;charset=utf-8"), *c.told);
    }
  }
}

}  // namespace
}  // namespace velto::testing
