#include "platform/InstanceFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "TempFolder.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Another process that claims a folder in `parent`, says where, and holds it until the test
// lets it end; it ends without cleaning up, as a process that is killed does.
class OtherOwner {
 public:
  explicit OtherOwner(const fs::path& parent) {
    int toTest[2], toOwner[2];
    if (::pipe(toTest) != 0 || ::pipe(toOwner) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toTest[0]);
      ::close(toOwner[1]);
      auto claimed = InstanceFolder::claim(parent);
      const auto name = claimed.path().filename().string() + "\n";
      if (::write(toTest[1], name.data(), name.size()) < 0) ::_exit(1);
      char end;
      while (::read(toOwner[0], &end, 1) < 0) {
      }
      ::_exit(0);  // the claim goes with the process, not by its destructor
    }
    ::close(toTest[1]);
    ::close(toOwner[0]);
    release_ = toOwner[1];
    char c;
    while (::read(toTest[0], &c, 1) == 1 && c != '\n') name_.push_back(c);
    ::close(toTest[0]);
  }
  ~OtherOwner() { end(); }

  const std::string& name() const { return name_; }
  void end() {
    if (pid_ <= 0) return;
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  std::string name_;
};

TEST(InstanceFolder, EachOwnerHasItsOwnAndAClaimRemovesOnlyThoseOfOwnersThatAreGone) {
  testing::TempFolder root;
  const auto parent = root.path() / "cache" / "VeltoIncoming";

  auto first = std::make_optional(InstanceFolder::claim(parent));
  const auto second = InstanceFolder::claim(parent);
  EXPECT_NE(first->path(), second.path());
  EXPECT_EQ(first->path().parent_path(), parent);
  EXPECT_EQ(modeOf(parent), 0700u);
  EXPECT_EQ(modeOf(first->path()), 0700u);
  std::ofstream(first->path() / "upload.part") << "half";

  OtherOwner running(parent);
  ASSERT_EQ(running.name().size(), 24u);
  OtherOwner gone(parent);
  gone.end();
  fs::create_directory(parent / "leftover");  // its owner ended between making it and its lock
  std::ofstream(parent / "leftover" / "x.part") << "x";

  {
    const auto third = InstanceFolder::claim(parent);
    const auto names = namesIn(parent);
    // Live owners, in this process or another, keep theirs; the rest is gone.
    EXPECT_TRUE(fs::exists(first->path() / "upload.part"));
    EXPECT_TRUE(fs::is_directory(second.path()));
    EXPECT_TRUE(names.count(running.name()));
    EXPECT_FALSE(names.count(gone.name()));
    EXPECT_FALSE(names.count(gone.name() + ".owner"));
    EXPECT_FALSE(names.count("leftover"));
  }
  // An owner that lets go takes its folder along.
  const auto firstPath = first->path();
  first.reset();
  EXPECT_FALSE(fs::exists(firstPath));
  EXPECT_FALSE(fs::exists(fs::path(firstPath).concat(".owner")));

  running.end();
  const auto last = InstanceFolder::claim(parent);
  EXPECT_EQ(namesIn(parent), (std::set<std::string>{".lock", second.path().filename().string(),
                                                    second.path().filename().string() + ".owner",
                                                    last.path().filename().string(),
                                                    last.path().filename().string() + ".owner"}));
}

TEST(InstanceFolder, AParentThatIsASymbolicLinkIsRefused) {
  testing::TempFolder root;
  fs::create_directory(root.path() / "elsewhere");
  fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "VeltoIncoming");
  EXPECT_THROW(InstanceFolder::claim(root.path() / "VeltoIncoming"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));
}

}  // namespace
}  // namespace velto
