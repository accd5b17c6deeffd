#include "platform/FileWatch.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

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

// The version once the watch has taken what is queued: two calls in a row agree.
std::uint64_t settled(const FileWatch& watch) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto last = watch.version();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    const auto now = watch.version();
    if (now == last) return now;
    last = now;
  }
  ADD_FAILURE() << "the version never settled";
  return last;
}

void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(FileWatchTest, EveryWayOfChangingTheFileShowsInItsVersionAndNothingElseDoes) {
  TempFolder folder;
  const auto file = folder.path() / "settings" / "suite.json";
  const FileWatch watch(file);
  write(file, "{}");
  const struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
  } cases[] = {
      {"written in place", [](const auto& f) { write(f, R"({"a":1})"); }},
      {"replaced by a rename", [](const auto& f) { ASSERT_FALSE(AtomicFile::write(f, R"({"b":2})")); }},
      {"permissions changed", [](const auto& f) { std::filesystem::permissions(f, std::filesystem::perms::owner_read); }},
      {"removed", [](const auto& f) { std::filesystem::remove(f); }},
      {"created again", [](const auto& f) { write(f, "{}"); }},
      {"written by another process", [](const auto& f) {
         const pid_t child = ::fork();
         if (child == 0) {
           std::ofstream(f) << R"({"child":true})";
           ::_exit(0);
         }
         int status = 0;
         ::waitpid(child, &status, 0);
       }},
  };
  for (const auto& c : cases) {
    const auto before = settled(watch);
    write(file.parent_path() / "neighbour.json", "{}");
    EXPECT_EQ(settled(watch), before) << c.what;
    c.change(file);
    // At once, whether or not the watch's thread has read the change yet.
    EXPECT_NE(watch.version(), before) << c.what;
  }
}

TEST(FileWatchTest, WhereNoWatchCanTellEveryVersionDiffers) {
  TempFolder folder;
  const auto file = folder.path() / "settings" / "suite.json";
  std::filesystem::create_directories(file.parent_path());
  // A symbolic link: its target can change where no watch on this folder looks.
  write(folder.path() / "target.json", "{}");
  std::filesystem::create_symlink(folder.path() / "target.json", file);
  const FileWatch watch(file);
  std::this_thread::sleep_for(20ms);
  EXPECT_NE(watch.version(), watch.version());
  // A plain file in its place: watched from then on.
  std::filesystem::remove(file);
  write(file, "{}");
  const auto plain = settled(watch);
  write(folder.path() / "target.json", R"({"a":1})");
  EXPECT_EQ(settled(watch), plain);

  // The folder removed: every version differs until it is back and watched again.
  std::filesystem::remove_all(file.parent_path());
  EXPECT_NE(watch.version(), plain);
  std::this_thread::sleep_for(20ms);
  EXPECT_NE(watch.version(), watch.version());
  std::filesystem::create_directories(file.parent_path());
  write(file, "{}");
  const auto again = settled(watch);
  write(file, R"({"a":1})");
  EXPECT_NE(watch.version(), again);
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

std::size_t threadCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// Watches of several files share one thread; one that goes leaves the others told of changes,
// and the thread goes with the last.
TEST(FileWatchTest, WatchesShareOneThreadThatGoesWithTheLast) {
  TempFolder folder;
  const auto first = folder.path() / "a" / "settings.json";
  const auto second = folder.path() / "b" / "known-devices.json";
  const auto third = folder.path() / "c" / "other.json";
  const auto before = threadCount();
  Calls calls;
  {
    FileWatch one(first, [&] { calls.add(read(first)); });
    {
      FileWatch two(second, [&] { calls.add(read(second)); });
      FileWatch three(third, [&] { calls.add(read(third)); });
      ASSERT_TRUE(one.isWatching() && two.isWatching() && three.isWatching());
      EXPECT_EQ(threadCount(), before + 1);
      ASSERT_FALSE(AtomicFile::write(second, "two"));
      EXPECT_EQ(calls.until("two"), std::vector<std::string>{"two"});
      ASSERT_FALSE(AtomicFile::write(third, "three"));
      EXPECT_EQ(calls.until("three"), (std::vector<std::string>{"two", "three"}));
    }
    ASSERT_FALSE(AtomicFile::write(second, "two again"));
    ASSERT_FALSE(AtomicFile::write(first, "one"));
    EXPECT_EQ(calls.until("one"), (std::vector<std::string>{"two", "three", "one"}));
  }
  EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace velto::testing
