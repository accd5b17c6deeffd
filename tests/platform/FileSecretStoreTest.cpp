/*
 * Tests a secret store that keeps one file per key in a folder per service below a root. The
 * fixture supplies a fresh temporary root, and the tests look past the store at the disk to check
 * names, modes and links. Lookups have three outcomes, found, notFound and failed, and the tests
 * keep them apart so that an unreadable item is not mistaken for a missing one. Writes that cannot
 * be done throw KeychainError.
 */
#include "platform/FileSecretStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TempFolder.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using Outcome = SecretLookup::Outcome;

class FileSecretStoreTest : public ::testing::Test {
 protected:
  fs::path root() const { return temp_.path() / "data" / "secrets"; }
  fs::path outside() const { return temp_.path() / "outside"; }
  // Uses lstat, so a symbolic link would show its own mode and not its target's. The mask drops
  // the file type and keeps the permission bits.
  unsigned mode(const fs::path& path) const {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  static void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  static std::string contents(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must be declared before store_, whose initializer calls root() and so needs the temporary
  // path. Members are destroyed in reverse, so the store also goes first.
  testing::TempFolder temp_;
  FileSecretStore store_{root(), "velto"};
};

TEST_F(FileSecretStoreTest, KeepsReplacesAndRemovesItems) {
  EXPECT_EQ(store_.lookup("identity.privateKey").outcome, Outcome::notFound);  // no folder yet
  // Zero bytes and a newline show that data is kept by length and not handled as text.
  const Bytes binary = {0, 1, 0xff, 0, '\n'};
  store_.write("identity.privateKey", binary);
  store_.write("empty", {});
  EXPECT_EQ(store_.lookup("identity.privateKey").data, binary);
  EXPECT_EQ(store_.lookup("empty").outcome, Outcome::found);
  EXPECT_TRUE(store_.lookup("empty").data.empty());

  store_.write("identity.privateKey", bytesOf("second"));
  // A new store on the same root reads the value from disk, while one for another service does not
  // see it.
  EXPECT_EQ(FileSecretStore(root(), "velto").read("identity.privateKey"), bytesOf("second"));
  EXPECT_FALSE(FileSecretStore(root(), "other").read("identity.privateKey"));

  store_.remove("identity.privateKey");
  // Removing an item that is already gone, or was never written, must not throw.
  store_.remove("identity.privateKey");
  store_.remove("never.written");
  EXPECT_EQ(store_.lookup("identity.privateKey").outcome, Outcome::notFound);
  // Only the items themselves remain: no temporary file outlives its write.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(store_.folder())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"empty"});
}

TEST_F(FileSecretStoreTest, OnlyThisUserCanReachTheFiles) {
  // With a mask of 0 the process strips no permission bits, so the modes below come from the store
  // itself.
  const mode_t previous = ::umask(0);
  store_.write("identity.privateKey", bytesOf("secret"));
  ::umask(previous);
  EXPECT_EQ(mode(root()), 0700u);
  EXPECT_EQ(mode(store_.folder()), 0700u);
  EXPECT_EQ(mode(store_.folder() / "identity.privateKey"), 0600u);

  // Folders that already exist with wider permissions are narrowed to 0700 by the next write.
  fs::permissions(root(), fs::perms::all);
  fs::permissions(store_.folder(), fs::perms::all);
  store_.write("token", bytesOf("t"));
  EXPECT_EQ(mode(root()), 0700u);
  EXPECT_EQ(mode(store_.folder()), 0700u);
}

TEST_F(FileSecretStoreTest, KeysBecomeDistinctPlainFileNames) {
  // Only a leading dot is escaped, so ".." becomes "%2E." and cannot name the parent folder. The
  // empty key becomes a bare "%", which no other key can yield, as "%" itself turns into "%25".
  const std::pair<std::string, std::string> names[] = {
      {"identity.privateKey", "identity.privateKey"}, {"token-A_1", "token-A_1"}, {".hidden", "%2Ehidden"},
      {"..", "%2E."}, {"a/b", "a%2Fb"}, {"%", "%25"}, {"", "%"}, {"\xc3\xbc", "%C3%BC"}, {"a b", "a%20b"},
  };
  for (const auto& [key, name] : names) {
    EXPECT_EQ(FileSecretStore::fileName(key), name) << key;
    store_.write(key, bytesOf("value of " + key));
  }
  // Read back only after all keys are written: if two shared a file name, the later value would
  // have replaced the earlier one.
  for (const auto& [key, name] : names) {
    EXPECT_EQ(store_.read(key), bytesOf("value of " + key)) << key;
    EXPECT_TRUE(fs::is_regular_file(store_.folder() / name)) << key;
  }
  // 300 characters are more than the 255 bytes common file systems allow for a name, so the write
  // fails with an error and the key is not shortened.
  EXPECT_THROW(store_.write(std::string(300, 'k'), {}), KeychainError);
}

TEST_F(FileSecretStoreTest, NeverFollowsASymbolicLink) {
  put(outside() / "secret", "outside");
  // Also creates the service's folder, which must exist before a link can be placed in it.
  store_.write("kept", bytesOf("mine"));

  // A link in place of an item: unreadable, and a write replaces the link, not its target.
  fs::create_symlink(outside() / "secret", store_.folder() / "linked");
  EXPECT_EQ(store_.lookup("linked").outcome, Outcome::failed);
  store_.write("linked", bytesOf("new"));
  EXPECT_EQ(contents(outside() / "secret"), "outside");
  EXPECT_FALSE(fs::is_symlink(store_.folder() / "linked"));
  EXPECT_EQ(store_.read("linked"), bytesOf("new"));

  // A link in place of the service's folder or of the root.
  FileSecretStore redirected(root(), "redirected");
  fs::create_symlink(outside(), root() / "redirected");
  // The target does hold a file named "secret", so following the link would have found it. The
  // outcome is failed and not notFound, which would suggest that the item may be created.
  EXPECT_EQ(redirected.lookup("secret").outcome, Outcome::failed);
  EXPECT_THROW(redirected.write("secret", bytesOf("x")), KeychainError);
  EXPECT_THROW(redirected.lockExclusive(), KeychainError);
  // Does not throw here, and the check of the outside file further down shows that nothing was
  // deleted through the link.
  redirected.remove("secret");

  const fs::path linkedRoot = temp_.path() / "linked-root";
  fs::create_symlink(outside(), linkedRoot);
  FileSecretStore throughLink(linkedRoot, "velto");
  EXPECT_EQ(throughLink.lookup("secret").outcome, Outcome::failed);
  EXPECT_THROW(throughLink.write("secret", bytesOf("x")), KeychainError);
  EXPECT_EQ(contents(outside() / "secret"), "outside");
  // A write that followed the linked root would have created its service folder here.
  EXPECT_FALSE(fs::exists(outside() / "velto"));
}

TEST_F(FileSecretStoreTest, AnItemThatCannotBeReadIsNoMissingItem) {
  store_.write("kept", bytesOf("mine"));
  // A folder under the item's name is neither readable as an item nor replaceable by a write,
  // unlike a link, which a write replaces.
  fs::create_directory(store_.folder() / "folder");
  const SecretLookup result = store_.lookup("folder");
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_NE(result.status, 0);
  EXPECT_THROW(store_.write("folder", bytesOf("x")), KeychainError);
}

}  // namespace
}  // namespace velto
