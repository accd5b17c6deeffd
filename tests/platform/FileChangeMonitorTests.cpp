/*
 * Checks that a monitor's version number differs after its file changes and holds still otherwise.
 * Tests take a version, alter the file or its folder, and compare with a later call; the call
 * itself does the checking, so no waiting or callback is involved. Where the file cannot be
 * watched, because the folder is missing or the file is a symbolic link, two calls in a row must
 * differ, so that callers read again instead of trusting old content.
 */
#include "platform/FileChangeMonitor.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "TempFolder.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

// The temporary stream is closed at the end of the statement, so the text has reached the file
// before the caller asks for a version.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

class FileChangeMonitorTest : public ::testing::Test {
 protected:
  // Not created by the fixture: a test makes it when it needs it, and one starts without it on
  // purpose.
  fs::path folder() const { return temp_.path() / "settings"; }
  fs::path file() const { return folder() / "suite.json"; }

  testing::TempFolder temp_;
};

TEST_F(FileChangeMonitorTest, EveryWayOfChangingTheFileShowsAtTheNextCheckAndNothingElseDoes) {
  fs::create_directories(folder());
  write(file(), "{}");
  // The cases run in order on the same file, each from the state the last one left. The read-only
  // file is removed next, which needs write permission on the folder, not on the file, and is then
  // created afresh so that the child can write it.
  const struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"written in place", [](const fs::path& f) { write(f, R"({"a":1})"); }},
      {"replaced by a rename", [](const fs::path& f) {
         write(fs::path(f).concat(".new"), R"({"b":2})");
         fs::rename(fs::path(f).concat(".new"), f);
       }},
      {"permissions changed", [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read); }},
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"created again", [](const fs::path& f) { write(f, "{}"); }},
      {"written by a child process", [](const fs::path& f) {
         const pid_t child = ::fork();
         if (child == 0) {
           // The stream is closed before _exit, which skips the exit handlers and buffers the
           // child inherited from the test process.
           std::ofstream(f) << R"({"child":true})";
           ::_exit(0);
         }
         // Waiting for the child makes sure that its write is complete before the version is
         // compared.
         int status = 0;
         ::waitpid(child, &status, 0);
       }},
  };
  const FileChangeMonitor monitor(file());
  for (const auto& c : cases) {
    const auto before = monitor.version();
    // Created in the first round and rewritten in later ones, so both kinds of event in the
    // watched folder must leave the version alone.
    write(folder() / "neighbour.json", "{}");  // another file of the folder
    EXPECT_EQ(monitor.version(), before) << c.what;
    c.change(file());
    EXPECT_NE(monitor.version(), before) << c.what;
  }
}

TEST_F(FileChangeMonitorTest, ChecksOnOtherThreadsAndOtherMonitorsAgree) {
  fs::create_directories(folder());
  write(file(), "{}");
  const FileChangeMonitor monitor(file());
  const FileChangeMonitor other(file());
  const auto before = monitor.version();
  // Versions are compared only within one monitor; nothing here expects two monitors to share
  // numbers.
  const auto otherBefore = other.version();
  write(file(), R"({"a":1})");
  std::uint64_t seenElsewhere = 0;
  // Joining at once makes the result safe to read here and puts the other thread's check before
  // the next ones.
  std::thread([&] { seenElsewhere = monitor.version(); }).join();
  EXPECT_NE(seenElsewhere, before);
  EXPECT_NE(other.version(), otherBefore);
  // Once every thread has taken the change, the version holds still.
  const auto settled = monitor.version();
  EXPECT_EQ(monitor.version(), settled);
}

TEST_F(FileChangeMonitorTest, WhereNoWatchCanTellEveryCheckIsAChange) {
  // No folder yet: nothing to watch.
  const FileChangeMonitor missing(file());
  EXPECT_NE(missing.version(), missing.version());

  // A symbolic link: its target can change where no watch on this folder looks.
  fs::create_directories(folder());
  write(temp_.path() / "target.json", "{}");
  fs::create_symlink(temp_.path() / "target.json", file());
  EXPECT_NE(missing.version(), missing.version());

  // The folder made later, with a plain file: watched from then on.
  fs::remove(file());
  write(file(), "{}");
  // This check may still report a change while it takes up the new folder, so its result is
  // dropped and the next two are compared.
  missing.version();
  EXPECT_EQ(missing.version(), missing.version());
}

TEST_F(FileChangeMonitorTest, AFolderRemovedAndMadeAgainIsWatchedAgain) {
  fs::create_directories(folder());
  write(file(), "{}");
  const FileChangeMonitor monitor(file());
  const auto first = monitor.version();
  fs::remove_all(folder());
  EXPECT_NE(monitor.version(), first);
  fs::create_directories(folder());
  write(file(), "{}");
  // Taken after the folder is back, as the new baseline: the two checks that follow show that it
  // is quiet without changes and still notices a write.
  const auto again = monitor.version();
  EXPECT_EQ(monitor.version(), again);
  write(file(), R"({"a":1})");
  EXPECT_NE(monitor.version(), again);
}

}  // namespace
}  // namespace velto
