/*
 * Exercises the list of known devices as it is kept in a JSON file, with the tokens of each record
 * held apart in a secret store. Most tests change the list through one store, then open another on
 * the same file and secrets to see what was really persisted. Failures are provoked in the secret
 * store, in file writes and in file reads, to show that no record or token is lost and that a
 * later change catches up. Other tests cover authentication, observers, and several stores,
 * threads and processes sharing one file.
 */
#include "kit/KnownDevicesStore.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "platform/Folders.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

using Role = KnownDevicesStore::TokenRole;

// A secret store whose writes can be made to fail, as a locked keyring does.
class FlakySecretStore final : public SecretStore {
 public:
  // Read at each write, so a test can turn failures on and off while a store is using this object.
  // Look-ups and removals keep working.
  std::atomic<bool> failWrites{false};
  SecretLookup lookup(const std::string& key) override { return inner.lookup(key); }
  void write(const std::string& key, const Bytes& data) override {
    // Thrown before the inner store is touched, so a refused write leaves the earlier value, or
    // none, in place.
    if (failWrites) throw KeychainError(-25308);
    inner.write(key, data);
  }
  void remove(const std::string& key) override { inner.remove(key); }
  MemorySecretStore inner;
};

// Lowers one of the process's limits for as long as it lives, to make the file operations
// below fail as they do on a full disk or out of descriptors.
class LoweredLimit {
 public:
  LoweredLimit(int resource, rlim_t soft) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    // Only the soft limit is changed. The hard limit stays as it was, which is what lets the
    // destructor raise the soft one again without privileges.
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(resource_, &lowered);
  }
  ~LoweredLimit() { ::setrlimit(resource_, &saved_); }
  // A copy would set the saved limit a second time, possibly while another object still needs the
  // lowered one.
  LoweredLimit(const LoweredLimit&) = delete;
  LoweredLimit& operator=(const LoweredLimit&) = delete;

 private:
  int resource_;
  rlimit saved_{};
};

std::string deviceID(char c) { return std::string(64, c); }

// The result depends on the arguments alone, so tests call it again to get the expected record or
// its token instead of keeping the first one. The two tokens differ in their leading letters, 'I'
// for issued and 'P' for peer, so a mix-up of the roles would show.
KnownDevice makeDevice(char c, std::string name = "Phone") {
  return KnownDevice(deviceID(c), std::move(name), DevicePlatform::android, std::string(43, 'I') + c,
                     std::string(43, 'P') + c, std::nullopt, false, Date{7e8 + 0.25});
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// One record of the file as an earlier version wrote it, with its tokens.
std::string legacyRecord(char c) {
  return R"({"id":")" + deviceID(c) + R"(","name":"Old","platform":"ios","blocked":false,"addedAt":1.5,)" +
         R"("issuedToken":"issued-)" + c + R"(","peerToken":"peer-)" + c + R"("})";
}

class KnownDevicesStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder_.path() / "known-devices.json"; }
  // Each call loads the file anew, so open()->all() shows what was persisted, not what an earlier
  // store holds in memory. The secret store is shared by the stores opened here.
  std::unique_ptr<KnownDevicesStore> open() { return std::make_unique<KnownDevicesStore>(file(), secrets_); }
  // Asks the secret store directly, past any KnownDevicesStore, so a token that lives only in
  // memory or in the file reads as nullopt.
  std::optional<std::string> secret(Role role, char c) {
    const auto data = secrets_->read(KnownDevicesStore::tokenKey(role, deviceID(c)));
    return data ? std::optional(textOf(*data)) : std::nullopt;
  }
  std::vector<fs::path> setAside() const {
    std::vector<fs::path> out;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    for (const auto& entry : fs::directory_iterator(folder_.path()))
      if (entry.path().filename().string().rfind("known-devices.unreadable-", 0) == 0) out.push_back(entry.path());
    return out;
  }

  testing::TempFolder folder_;
  std::shared_ptr<FlakySecretStore> secrets_ = std::make_shared<FlakySecretStore>();
};

TEST_F(KnownDevicesStoreTest, RecordsRoundTripWithTokensOnlyInTheSecretStore) {
  auto device = makeDevice('a');
  device.localName = "Mine";
  device.policyOverride = KnownPolicy::ask;
  device.lastHost = "192.168.1.20";
  device.lastPort = 48217;
  device.clipboardAllowed = false;
  open()->upsert(device);
  open()->upsert(makeDevice('b'));

  const auto text = readText(file());
  // "Token" is part of both "issuedToken" and "peerToken", so one search rules out either key.
  EXPECT_EQ(text.find("Token"), std::string::npos) << text;
  EXPECT_EQ(text.find(device.issuedToken), std::string::npos);
  EXPECT_EQ(text.find("\n"), std::string::npos);
  EXPECT_EQ(secret(Role::issued, 'a'), device.issuedToken);
  EXPECT_EQ(secret(Role::peer, 'a'), device.peerToken);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto reopened = open()->all();
  ASSERT_EQ(reopened.size(), 2u);
  EXPECT_EQ(reopened[0], device);
  EXPECT_EQ(reopened[1], makeDevice('b'));
  // Absent optionals are left out of the file.
  const auto second = json::parse(text)->at(1);
  for (const auto* key : {"localName", "policyOverride", "lastHost", "lastPort", "clipboardAllowed"})
    EXPECT_FALSE(second.contains(key)) << key;
}

// A store that answers several keys only together, as a keyring does in one request.
class BatchSecretStore final : public SecretStore {
 public:
  SecretLookup lookup(const std::string& key) override {
    // Fails the test if the store falls back to asking for one key at a time.
    ADD_FAILURE() << "looked up alone: " << key;
    return inner.lookup(key);
  }
  std::vector<SecretLookup> lookupAll(const std::vector<std::string>& keys) override {
    batches.push_back(keys);
    return inner.lookupAll(keys);
  }
  void write(const std::string& key, const Bytes& data) override { inner.write(key, data); }
  void remove(const std::string& key) override { inner.remove(key); }
  MemorySecretStore inner;
  std::vector<std::vector<std::string>> batches;
};

TEST_F(KnownDevicesStoreTest, OpeningLooksUpEveryTokenInOneRequest) {
  open()->upsert(makeDevice('a'));
  open()->upsert(makeDevice('b'));
  // Filled through its inner store, so that the batches list stays empty until the store below is
  // opened.
  auto batch = std::make_shared<BatchSecretStore>();
  for (const char c : {'a', 'b'})
    for (const auto role : {Role::issued, Role::peer})
      batch->inner.write(KnownDevicesStore::tokenKey(role, deviceID(c)), *secrets_->read(KnownDevicesStore::tokenKey(role, deviceID(c))));
  const KnownDevicesStore reopened(file(), batch);
  EXPECT_EQ(reopened.all(), (std::vector{makeDevice('a'), makeDevice('b')}));
  ASSERT_EQ(batch->batches.size(), 1u);
  // Two devices with two roles each make four keys.
  EXPECT_EQ(batch->batches[0].size(), 4u);
}

TEST_F(KnownDevicesStoreTest, NullOptionalsReadAsAbsent) {
  // A null is read like a missing key, and a key the store does not know, here "future", does not
  // make the record unreadable.
  writeText(file(), "[{\"id\":\"" + deviceID('a') + R"(","name":"N","localName":null,"platform":"windows",)"
                    R"("policyOverride":null,"blocked":true,"addedAt":3,"lastHost":null,"lastPort":null,)"
                    R"("clipboardAllowed":null,"future":{"x":1}}])");
  const auto list = open()->all();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].platform, DevicePlatform::windows);
  EXPECT_TRUE(list[0].blocked);
  EXPECT_FALSE(list[0].localName || list[0].policyOverride || list[0].lastHost || list[0].lastPort ||
               list[0].clipboardAllowed);
  // Without an explicit choice the clipboard is shared; only a stored false turns it off.
  EXPECT_TRUE(list[0].sharesClipboard());
  EXPECT_EQ(list[0].displayName(), "N");
}

TEST_F(KnownDevicesStoreTest, OneUnreadableRecordEmptiesTheListButTheFileIsSetAsideNotOverwritten) {
  const std::string good = legacyRecord('a');
  // Each record breaks one thing: a platform that is not known, one in the wrong case, a missing
  // "blocked", a date as text, a fractional port, an unknown policy, a numeric id. The good record
  // stands first, so an empty list shows that nothing is taken from a file that is only partly
  // readable.
  const std::vector<std::string> bad = {
      R"({"id":"x","name":"N","platform":"linux","blocked":false,"addedAt":1})",
      R"({"id":"x","name":"N","platform":"iOS","blocked":false,"addedAt":1})",
      R"({"id":"x","name":"N","platform":"ios","addedAt":1})",
      R"({"id":"x","name":"N","platform":"ios","blocked":false,"addedAt":"yesterday"})",
      R"({"id":"x","name":"N","platform":"ios","blocked":false,"addedAt":1,"lastPort":1.5})",
      R"({"id":"x","name":"N","platform":"ios","blocked":false,"addedAt":1,"policyOverride":"never"})",
      R"({"id":7,"name":"N","platform":"ios","blocked":false,"addedAt":1})",
  };
  for (const auto& record : bad) {
    writeText(file(), "[" + good + "," + record + "]");
    EXPECT_TRUE(open()->all().empty()) << record;
  }
  // Valid JSON, but an object where a list is expected.
  writeText(file(), "{\"not\":\"a list\"}");
  EXPECT_TRUE(open()->all().empty());

  const std::string original = "[" + good + "," + bad[0] + "]";
  writeText(file(), original);
  auto store = open();
  int calls = 0;
  store->observe([&](const auto&) { ++calls; });
  store->reload();  // an unreadable file changes nothing and tells no one
  EXPECT_EQ(calls, 0);

  // The first change moves the unreadable file aside and starts a new one with this record alone.
  // The readable record 'a' is not carried over, but it survives in the file set aside, which
  // keeps its exact bytes.
  store->upsert(makeDevice('b'));
  const auto aside = setAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].extension(), ".json");
  EXPECT_EQ(readText(aside[0]), original);
  const auto list = open()->all();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, deviceID('b'));
}

TEST_F(KnownDevicesStoreTest, LegacyTokensMoveToTheSecretStoreAtTheNextChange) {
  writeText(file(), "[" + legacyRecord('a') + "]");
  auto store = open();
  ASSERT_TRUE(store->device(deviceID('a')));
  // Tokens found in the file are used straight away, before they have been moved to the secret
  // store.
  EXPECT_EQ(store->device(deviceID('a'))->issuedToken, "issued-a");
  EXPECT_EQ(store->device(deviceID('a'))->peerToken, "peer-a");
  EXPECT_TRUE(store->authenticate(deviceID('a'), "issued-a"));
  EXPECT_EQ(secret(Role::issued, 'a'), std::nullopt);  // loading alone touches nothing

  // The change concerns only the host. Writing the file for it is what takes the tokens along into
  // the secret store.
  store->update(deviceID('a'), [](KnownDevice& d) { d.lastHost = "10.0.0.2"; });
  EXPECT_EQ(readText(file()).find("Token"), std::string::npos);
  EXPECT_EQ(secret(Role::issued, 'a'), "issued-a");
  EXPECT_EQ(secret(Role::peer, 'a'), "peer-a");
  EXPECT_TRUE(open()->authenticate(deviceID('a'), "issued-a"));
}

TEST_F(KnownDevicesStoreTest, LegacyTokensStayInTheFileUntilTheSecretStoreTakesThem) {
  writeText(file(), "[" + legacyRecord('a') + "]");
  secrets_->failWrites = true;
  auto store = open();
  // The file has to be rewritten for 'b' while no token can be stored. Dropping the tokens of 'a'
  // from it now would lose the only persisted copy.
  store->upsert(makeDevice('b'));
  auto text = readText(file());
  EXPECT_NE(text.find("\"issuedToken\":\"issued-a\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"peerToken\":\"peer-a\""), std::string::npos);
  // A fresh token that the secret store refused is never written to the file in the clear,
  // but it still works while the store lives, and is stored at a later change.
  EXPECT_EQ(text.find(makeDevice('b').issuedToken), std::string::npos);
  EXPECT_TRUE(store->authenticate(deviceID('b'), makeDevice('b').issuedToken));
  // A new store has only the file to go by here, as the secret store never received the token of
  // 'a'.
  EXPECT_TRUE(open()->authenticate(deviceID('a'), "issued-a"));

  secrets_->failWrites = false;
  // No record has this id, yet the call still retries the tokens that were refused and then
  // rewrites the file without them.
  store->update("unknown", [](KnownDevice&) {});
  text = readText(file());
  EXPECT_EQ(text.find("Token"), std::string::npos) << text;
  EXPECT_EQ(secret(Role::issued, 'a'), "issued-a");
  EXPECT_EQ(secret(Role::issued, 'b'), makeDevice('b').issuedToken);
}

TEST_F(KnownDevicesStoreTest, AChangeWhoseWriteFailedStaysUntilALaterWriteSucceeds) {
  auto store = open();
  store->upsert(makeDevice('a'));
  {
    // The file may not grow: its write fails as on a full disk.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // Past 8 bytes a write raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write fails with an error that the store can handle.
    const LoweredLimit noRoom(RLIMIT_FSIZE, 8);
    store->upsert(makeDevice('b'));
    ::signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(open()->all(), std::vector{makeDevice('a')});
  // The store in memory is ahead of the file: it keeps 'b', which the file lacks, until a write
  // succeeds.
  EXPECT_EQ(store->all(), (std::vector{makeDevice('a'), makeDevice('b')}));

  // The next change writes both, and the pairing's tokens still belong to it.
  store->update(deviceID('a'), [](KnownDevice& d) { d.lastHost = "10.0.0.2"; });
  const auto list = open()->all();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], makeDevice('b'));
  EXPECT_EQ(list[0].lastHost, "10.0.0.2");
  EXPECT_EQ(secret(Role::issued, 'b'), makeDevice('b').issuedToken);
}

TEST_F(KnownDevicesStoreTest, AFileThatCannotBeReadForAMomentIsLeftAsItIs) {
  auto store = open();
  store->upsert(makeDevice('a'));
  // Reading fails (a folder in the file's place fails the read as a lack of descriptors or an
  // I/O error would): what the file holds is unknown, not undecodable.
  fs::rename(file(), folder_.path() / "saved.json");
  fs::create_directory(file());
  store->upsert(makeDevice('b'));
  // The store neither replaces what it could not read nor sets it aside, as it does with content
  // it cannot decode. The new record is held in memory meanwhile.
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_TRUE(setAside().empty());
  EXPECT_EQ(store->all().size(), 2u);

  // Readable again: the change that waited lands on top of what the file holds.
  fs::remove(file());
  fs::rename(folder_.path() / "saved.json", file());
  // The file still holds only 'a'. This change reads it again, adds the waiting 'b' and then 'c',
  // which gives the order expected below.
  store->upsert(makeDevice('c'));
  EXPECT_EQ(open()->all(), (std::vector{makeDevice('a'), makeDevice('b'), makeDevice('c')}));
  EXPECT_TRUE(setAside().empty());
}

TEST_F(KnownDevicesStoreTest, Authentication) {
  auto store = open();
  auto blocked = makeDevice('b');
  blocked.blocked = true;
  auto tokenless = makeDevice('c');
  // Without an issued token nothing may match, not even an empty bearer, which a plain comparison
  // would find equal.
  tokenless.issuedToken.clear();
  store->upsert(makeDevice('a'));
  store->upsert(blocked);
  store->upsert(tokenless);
  const auto right = makeDevice('a').issuedToken;
  auto upper = right;
  // The token starts with 'I', so this copy differs from it in case only.
  upper[0] = 'i';

  EXPECT_EQ(store->authenticate(deviceID('a'), right), makeDevice('a'));
  struct Case {
    // Both are optional, as a request may carry no id or no bearer at all.
    std::optional<std::string> id;
    std::optional<std::string> bearer;
    const char* what;
  };
  const std::vector<Case> refused = {
      {deviceID('a'), "wrong", "wrong token"},
      {deviceID('a'), upper, "other case"},
      {deviceID('a'), right + "x", "longer"},
      {deviceID('a'), right.substr(1), "shorter"},
      {deviceID('a'), "", "empty bearer"},
      {deviceID('a'), std::nullopt, "no bearer"},
      {std::nullopt, right, "no id"},
      {std::string(64, 'A'), right, "id in upper case"},
      {deviceID('z'), right, "unknown id"},
      {deviceID('b'), makeDevice('b').issuedToken, "blocked"},
      {deviceID('c'), "", "no issued token, empty bearer"},
      {deviceID('c'), "anything", "no issued token"},
  };
  for (const auto& c : refused) EXPECT_EQ(store->authenticate(c.id, c.bearer), std::nullopt) << c.what;

  // A record whose token items are gone from the secret store loads with empty tokens.
  secrets_->remove(KnownDevicesStore::tokenKey(Role::issued, deviceID('a')));
  const auto reopened = open();
  // The record itself is kept when its token is gone, but the bearer that was right before is now
  // refused.
  EXPECT_EQ(reopened->device(deviceID('a'))->issuedToken, "");
  EXPECT_EQ(reopened->authenticate(deviceID('a'), right), std::nullopt);
}

TEST_F(KnownDevicesStoreTest, ChangesKeepOrderAndTellObservers) {
  // Two records with one id, as a file may hold them: look-ups use the first.
  writeText(file(), "[" + legacyRecord('a') + "," + legacyRecord('b') + "," + legacyRecord('a') + "]");
  auto store = open();
  std::vector<std::vector<KnownDevice>> seen;
  const auto token = store->observe([&](const auto& list) { seen.push_back(list); });
  // Observing does not deliver the current list; the first call comes with the first change.
  EXPECT_TRUE(seen.empty());

  auto replacement = makeDevice('b', "Renamed");
  store->upsert(replacement);  // replaces every field in place, optionals included
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen.back().size(), 3u);
  EXPECT_EQ(seen.back()[1], replacement);

  // No record matches, so the function is not run and the list stays the same, but observers are
  // called all the same.
  store->update("unknown", [](KnownDevice& d) { d.name = "never"; });
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], seen[0]);

  // Only the first of the two records with this id is changed, so the one at index 2 keeps no
  // local name. An empty local name counts as none, and the display name falls back to "Old".
  store->update(deviceID('a'), [](KnownDevice& d) { d.localName = ""; });
  EXPECT_EQ(store->device(deviceID('a'))->displayName(), "Old");
  EXPECT_EQ(store->all()[2].localName, std::nullopt);

  // Unlike an update, a removal takes every record with the id: both copies of 'a' go and only 'b'
  // is left.
  store->remove(deviceID('a'));
  ASSERT_EQ(store->all().size(), 1u);
  EXPECT_EQ(open()->all(), store->all());
  EXPECT_EQ(secret(Role::issued, 'a'), std::nullopt);

  store->removeObserver(token);
  store->remove(deviceID('b'));
  // The four lists came from the upsert, the two updates and the first removal. The last removal
  // came after the observer was taken off.
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(KnownDevicesStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
  auto app = open();
  auto extension = open();
  app->upsert(makeDevice('a'));
  extension->upsert(makeDevice('b'));  // started before 'a' existed, yet keeps it
  EXPECT_EQ(extension->all().size(), 2u);
  EXPECT_EQ(extension->authenticate(deviceID('a'), makeDevice('a').issuedToken), makeDevice('a'));
  // A store does not see another's change by itself; its list stays as it was until it reloads or
  // makes a change of its own.
  EXPECT_EQ(app->all().size(), 1u);
  app->reload();
  EXPECT_EQ(app->all().size(), 2u);

  // A device removed by one store does not come back through the other's stale list.
  app->remove(deviceID('a'));
  // The extension's list still holds 'a'. The update goes by the file, where the record is gone,
  // so nothing is written back and the token stays removed.
  extension->update(deviceID('a'), [](KnownDevice& d) { d.lastHost = "10.0.0.9"; });
  EXPECT_EQ(extension->device(deviceID('a')), std::nullopt);
  EXPECT_EQ(open()->all().size(), 1u);
  EXPECT_EQ(secret(Role::issued, 'a'), std::nullopt);
}

TEST_F(KnownDevicesStoreTest, ConcurrentChangesFromThreadsAndAnotherProcessAllLand) {
  open()->upsert(makeDevice('0'));
  const std::string childIDs = "ABCDEFGHIJ";
  const std::string threadIDs = "abcdefghijklmnopqrst";
  // Forked before this test starts its threads, since a child process gets only the thread that
  // called fork and could inherit a lock that another one held.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has a secret store of its own, whose contents never reach the parent, so the check
  // at the end compares ids only. It leaves through _exit, which skips the exit handlers and
  // buffered output inherited from the parent.
  if (child == 0) {
    auto store = std::make_unique<KnownDevicesStore>(file(), std::make_shared<MemorySecretStore>());
    for (const char c : childIDs) store->upsert(makeDevice(c));
    ::_exit(0);
  }
  auto first = open();
  auto second = open();
  std::vector<std::thread> threads;
  // Even indexes go to one store and odd ones to the other, ten each, so threads compete both
  // within a store and between two stores on the file.
  for (std::size_t i = 0; i < threadIDs.size(); ++i)
    threads.emplace_back([&, i] { (i % 2 ? first : second)->upsert(makeDevice(threadIDs[i])); });
  for (auto& thread : threads) thread.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto list = open()->all();
  // 1 record from the start, 10 from the child and 20 from the threads make 31; a change based on
  // a stale list would drop some.
  EXPECT_EQ(list.size(), 1 + childIDs.size() + threadIDs.size());
  for (const char c : "0" + childIDs + threadIDs)
    EXPECT_NE(std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == deviceID(c); }), list.end())
        << c;
}

TEST_F(KnownDevicesStoreTest, AChangeThatChangesNothingWritesNothing) {
  // An atomic write replaces the file by a new one.
  const auto inode = [this] {
    // A missing file gives 0, so the lambda needs no separate failure result.
    struct stat info {};
    return ::stat(file().c_str(), &info) == 0 ? info.st_ino : 0;
  };
  auto store = open();
  store->upsert(makeDevice('a'));
  const auto written = inode();
  int told = 0;
  store->observe([&](const auto&) { ++told; });
  store->upsert(makeDevice('a'));
  // The record is not blocked to begin with, so the function runs but leaves it equal to what is
  // stored.
  store->update(deviceID('a'), [](KnownDevice& d) { d.blocked = false; });
  store->update(deviceID('z'), [](KnownDevice& d) { d.blocked = true; });
  store->remove(deviceID('z'));
  EXPECT_EQ(inode(), written);
  // One call for the upsert, one for each update and one for the removal.
  EXPECT_EQ(told, 4);  // told all the same

  store->update(deviceID('a'), [](KnownDevice& d) { d.blocked = true; });
  EXPECT_NE(inode(), written);
  EXPECT_TRUE(open()->device(deviceID('a'))->blocked);

  // Nothing to remove from a missing file: it stays missing.
  fs::remove(file());
  open()->remove(deviceID('a'));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(KnownDevicesStoreTest, ReloadIfChangedTakesOnlyWhatAnotherStoreWrote) {
  auto store = open();
  auto other = open();
  int told = 0;
  store->observe([&](const auto&) { ++told; });
  store->upsert(makeDevice('a'));
  store->reloadIfChanged();  // its own write
  EXPECT_EQ(told, 1);
  other->upsert(makeDevice('b'));
  store->reloadIfChanged();
  // The other store's write is noticed once. The second reloadIfChanged below finds the file as
  // last read and stays silent.
  EXPECT_EQ(told, 2);
  EXPECT_EQ(store->all(), (std::vector{makeDevice('a'), makeDevice('b')}));
  store->reloadIfChanged();
  EXPECT_EQ(told, 2);
}

TEST_F(KnownDevicesStoreTest, AStoreWithoutFileLivesInMemory) {
  KnownDevicesStore store;
  store.upsert(makeDevice('a'));
  EXPECT_EQ(store.all().size(), 1u);
  EXPECT_TRUE(store.authenticate(deviceID('a'), makeDevice('a').issuedToken));
  // With no file to read, a reload keeps the list instead of emptying it.
  store.reload();
  EXPECT_EQ(store.all().size(), 1u);
}

class KnownDevicesSharedTest : public testing::IsolatedHome {};

TEST_F(KnownDevicesSharedTest, SharedStoreUsesTheSharedContainer) {
  auto store = KnownDevicesStore::shared(std::make_shared<MemorySecretStore>());
  const auto folder = Folders::dataHome() / "velto";
  EXPECT_EQ(store->fileURL(), folder / "known-devices.json");
  struct stat info {};
  // The folder has to exist before any change is stored, and be open to its owner only.
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  store->upsert(makeDevice('a'));
  EXPECT_TRUE(fs::exists(folder / "known-devices.json"));
}

TEST(KnownDevice, DerivedValuesAndHashing) {
  auto device = makeDevice('a', "Name");
  EXPECT_EQ(device.displayName(), "Name");
  // An empty local name is treated like a missing one, so the device never shows up without a
  // name.
  device.localName = "";
  EXPECT_EQ(device.displayName(), "Name");
  device.localName = "Local";
  EXPECT_EQ(device.displayName(), "Local");
  EXPECT_TRUE(device.sharesClipboard());
  device.clipboardAllowed = true;
  EXPECT_TRUE(device.sharesClipboard());
  device.clipboardAllowed = false;
  EXPECT_FALSE(device.sharesClipboard());
  auto copy = device;
  // Equal records must have equal hashes for hashed containers to work. Unequal ones may still
  // collide, so below only equality is checked for the changed copy.
  EXPECT_EQ(std::hash<KnownDevice>{}(copy), std::hash<KnownDevice>{}(device));
  copy.lastPort = 1;
  EXPECT_NE(copy, device);
}

}  // namespace
}  // namespace velto
