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
    control_ = DataControl::connect(std::move(options), std::move(events), compositor.socket().c_str());
  }

  bool connected() const { return control_ != nullptr; }
  DataControl& control() { return *control_; }

  // What was said of our writes (their number, whether they took), once something was (none
  // after 10 s); and the refusals said by then.
  std::optional<std::vector<std::pair<std::uint64_t, bool>>> written() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return !written_.empty(); })) return std::nullopt;
    return written_;
  }
  std::vector<std::string> refusals() {
    std::lock_guard lock(mutex_);
    return refusals_;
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

// Our write took when the compositor tells of it as the clipboard's, or says nothing of it (not
// every compositor tells a program of its own selection); it did not when the compositor cancels
// it at once, which is also said as a refusal.
TEST(DataControl, OurWriteIsSaidToTakeUnlessTheCompositorCancelsIt) {
  const struct {
    const char* what;
    FakeCompositor::ClientSelection selections;
    bool took;
  } cases[] = {
      {"taken and told", FakeCompositor::ClientSelection::taken, true},
      {"cancelled", FakeCompositor::ClientSelection::cancelled, false},
      {"ignored", FakeCompositor::ClientSelection::ignored, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCompositor compositor(FakeCompositor::EmptyClipboard::told, c.selections);
    Watcher watcher(compositor);
    ASSERT_TRUE(watcher.connected());
    ASSERT_TRUE(watcher.selections(1));
    watcher.control().setSelection({"text/plain;charset=utf-8", "text/plain"});
    const auto written = watcher.written();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (std::vector<std::pair<std::uint64_t, bool>>{{1, c.took}}));
    EXPECT_EQ(watcher.refusals().size(), c.took ? 0u : 1u);
    // Our own selection told back is no change.
    EXPECT_EQ(watcher.selections(1)->size(), 1u);
  }
}

}  // namespace
}  // namespace velto::testing
