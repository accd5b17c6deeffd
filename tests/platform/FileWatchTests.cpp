#include "platform/FileWatch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "TempFolder.hpp"
#include "platform/AtomicFile.hpp"

namespace velto::testing {
namespace {

using namespace std::chrono_literals;

// What the file held at each of the watch's calls; waits for them with a generous limit.
class Calls {
 public:
  void add(std::string seen) {
    std::lock_guard guard(lock_);
    seen_.push_back(std::move(seen));
    changed_.notify_all();
  }
  // The texts seen up to the first call that saw `text`.
  std::vector<std::string> until(const std::string& text) {
    std::unique_lock guard(lock_);
    const auto found = [&] { return std::find(seen_.begin(), seen_.end(), text); };
    if (!changed_.wait_for(guard, 60s, [&] { return found() != seen_.end(); })) return seen_;
    return std::vector<std::string>(seen_.begin(), found() + 1);
  }
  std::size_t count() {
    std::lock_guard guard(lock_);
    return seen_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileWatchTest, TellsOfTheFileReplacedOrWrittenAndOfNothingElse) {
  TempFolder folder;
  const auto file = folder.path() / "shared" / "known-devices.json";
  Calls calls;
  {
    FileWatch watch(file, [&] { calls.add(read(file)); });
    ASSERT_TRUE(watch.isWatching());
    ASSERT_TRUE(std::filesystem::is_directory(file.parent_path()));

    ASSERT_FALSE(AtomicFile::write(file, "[1]"));  // replaced by a rename
    EXPECT_EQ(calls.until("[1]"), std::vector<std::string>{"[1]"});
    // Other files of the folder are no news; a write in place is. Calls come in the order of
    // the changes, so one for the other files would come before the last.
    std::ofstream(file.parent_path() / "known-devices.json.lock") << "";
    ASSERT_FALSE(AtomicFile::write(file.parent_path() / "other.json", "{}"));
    std::ofstream(file) << "[2]";
    EXPECT_EQ(calls.until("[2]"), (std::vector<std::string>{"[1]", "[2]"}));
  }
  // Stopped: no more calls.
  ASSERT_FALSE(AtomicFile::write(file, "[3]"));
  EXPECT_EQ(calls.count(), 2u);
}

}  // namespace
}  // namespace velto::testing
