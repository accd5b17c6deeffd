/*
 * Checks a settings store that keeps each named suite in a JSON file under an isolated home
 * folder. The tests write through one handle and read through the same or another, so the file is
 * the state shared between handles, threads and processes. Some tests also write the file
 * directly, to see how the store takes text that it did not produce.
 */
#include "platform/UserDefaults.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "platform/Folders.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

class UserDefaultsTest : public testing::IsolatedHome {};

TEST_F(UserDefaultsTest, StoresEachKindAndReadsOnlyMatchingKinds) {
  auto defaults = UserDefaults::suite("test");
  EXPECT_EQ(defaults->file(), Folders::configHome() / "velto" / "test.json");
  EXPECT_FALSE(defaults->contains("missing"));
  EXPECT_EQ(defaults->integer("missing"), std::nullopt);

  // A zero byte, a byte that is not valid UTF-8 and JSON's own punctuation: raw text in the file
  // could not carry them.
  const Bytes blob{0x00, 0xff, '{', '"', 0x10};
  EXPECT_TRUE(defaults->setData("blob", blob));
  EXPECT_TRUE(defaults->setData("empty", {}));
  EXPECT_TRUE(defaults->setInteger("count", -42));
  EXPECT_TRUE(defaults->setString("text", "h\xc3\xa9llo"));
  EXPECT_TRUE(defaults->setBoolean("flag", true));

  EXPECT_EQ(defaults->data("blob"), blob);
  EXPECT_EQ(defaults->data("empty"), Bytes{});
  EXPECT_EQ(defaults->integer("count"), -42);
  EXPECT_EQ(defaults->string("text"), "h\xc3\xa9llo");
  EXPECT_EQ(defaults->boolean("flag"), true);
  // Integers and booleans read as each other: true gives 1, and -42 gives true as it is not zero.
  // Data, text and numbers do not convert.
  EXPECT_EQ(defaults->integer("flag"), 1);
  EXPECT_EQ(defaults->boolean("count"), true);
  EXPECT_EQ(defaults->data("text"), std::nullopt);
  EXPECT_EQ(defaults->string("blob"), std::nullopt);
  EXPECT_EQ(defaults->integer("text"), std::nullopt);

  EXPECT_TRUE(defaults->removeValue("count"));
  EXPECT_FALSE(defaults->contains("count"));

  // Stored data is standard base64, read strictly: no guess at what malformed text meant.
  {
    std::ofstream file(defaults->file());
    // QUI= decodes to the bytes of AB. The others each break one rule: padding in the middle, a
    // space inside, and the URL alphabet's _ and -.
    file << R"({"ok":{"data":"QUI="},"midPad":{"data":"QQ==QUI="},"space":{"data":"QU I="},"url":{"data":"_-8="}})";
  }
  EXPECT_EQ(defaults->data("ok"), bytesOf("AB"));
  for (const char* key : {"midPad", "space", "url"}) EXPECT_EQ(defaults->data(key), std::nullopt) << key;

  struct stat info {};
  ASSERT_EQ(::stat(defaults->file().c_str(), &info), 0);
  // Writing in place keeps a file's mode, so this is still the mode the store gave it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, HandlesSeeEachOthersWritesAndKeepEachOthersKeys) {
  auto a = UserDefaults::suite("shared");
  auto b = UserDefaults::suite("shared");
  // Read before the first write, so b has already looked once and must notice the change
  // afterwards.
  EXPECT_EQ(b->string("name"), std::nullopt);
  a->setString("name", "first");
  EXPECT_EQ(b->string("name"), "first");
  b->setInteger("other", 7);
  // The write through a must not bring back its older view of the file, which would drop b's key.
  a->setString("name", "second");
  EXPECT_EQ(b->string("name"), "second");
  EXPECT_EQ(a->integer("other"), 7);

  // A file changed in place (not renamed) is read again too.
  { std::ofstream(a->file(), std::ios::trunc) << R"({"name":"edited by hand"})"; }
  EXPECT_EQ(b->string("name"), "edited by hand");
}

TEST_F(UserDefaultsTest, ConcurrentWritersInThreadsAndProcessesLoseNothing) {
  constexpr int perWriter = 40;
  UserDefaults::suite("busy")->setBoolean("created", true);  // the child needs no folder creation race
  // Forked before the threads start: a child gets only the thread that forks, and a lock held by
  // another would stay locked in it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto defaults = UserDefaults::suite("busy");
    for (int i = 0; i < perWriter; ++i) defaults->setInteger("child." + std::to_string(i), i);
    ::_exit(0);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([t] {
      auto defaults = UserDefaults::suite("busy");
      for (int i = 0; i < perWriter; ++i) defaults->setInteger("thread" + std::to_string(t) + "." + std::to_string(i), i);
    });
  for (auto& thread : threads) thread.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Four writers with 40 keys each, none shared: a writer that saved a stale copy would lose some
  // of the 160.
  auto defaults = UserDefaults::suite("busy");
  for (int i = 0; i < perWriter; ++i) {
    EXPECT_EQ(defaults->integer("child." + std::to_string(i)), i);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(defaults->integer("thread" + std::to_string(t) + "." + std::to_string(i)), i);
  }
}

TEST_F(UserDefaultsTest, AnUnreadableSuiteIsSetAsideBeforeTheFirstWrite) {
  auto defaults = UserDefaults::suite("broken");
  fs::create_directories(defaults->file().parent_path());
  { std::ofstream(defaults->file()) << "{not json"; }
  EXPECT_EQ(defaults->string("key"), std::nullopt);
  EXPECT_TRUE(defaults->setString("key", "value"));
  EXPECT_EQ(defaults->string("key"), "value");

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(defaults->file().parent_path()))
    if (entry.path().filename().string().rfind("broken.unreadable-", 0) == 0) aside.push_back(entry.path());
  // One file set aside, with the damaged text unchanged, so nothing of it is lost to the write.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].extension(), ".json");
  std::ifstream in(aside[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

}  // namespace
}  // namespace velto
