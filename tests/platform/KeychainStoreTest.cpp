#include "platform/KeychainStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "Hex.hpp"
#include "NoSessionBus.hpp"
#include "ScriptedSecretStore.hpp"
#include "Subprocess.hpp"
#include "TempFolder.hpp"
#include "platform/FileSecretStore.hpp"

namespace velto {
namespace {

using Outcome = SecretLookup::Outcome;
using testing::ScriptedSecretStore;

// A KeychainStore over two scripted backends, standing for the keyring and the file store.
struct TwoBackends {
  ScriptedSecretStore* keyring;
  ScriptedSecretStore* files;
  std::unique_ptr<KeychainStore> store;

  TwoBackends() {
    auto first = std::make_unique<ScriptedSecretStore>();
    auto second = std::make_unique<ScriptedSecretStore>();
    keyring = first.get();
    files = second.get();
    std::vector<std::unique_ptr<SecretStore>> backends;
    backends.push_back(std::move(first));
    backends.push_back(std::move(second));
    store = std::make_unique<KeychainStore>("velto", std::nullopt, std::move(backends));
  }
};

TEST(KeychainStore, ReadTakesTheFirstBackendThatHoldsTheKey) {
  struct Case {
    const char* name;
    std::optional<std::string> keyring, files;
    bool keyringFails, filesFail;
    Outcome outcome;
    std::string data;
  };
  const Case cases[] = {
      {"both hold it", "new", "old", false, false, Outcome::found, "new"},
      {"only the files", std::nullopt, "old", false, false, Outcome::found, "old"},
      {"keyring unreadable, files hold it", "new", "old", true, false, Outcome::found, "old"},
      {"keyring unreadable, files lack it", "new", std::nullopt, true, false, Outcome::failed, ""},
      {"keyring lacks it, files unreadable", std::nullopt, "old", false, true, Outcome::failed, ""},
      {"nowhere", std::nullopt, std::nullopt, false, false, Outcome::notFound, ""},
  };
  for (const auto& c : cases) {
    TwoBackends backends;
    if (c.keyring) backends.keyring->memory.write("k", bytesOf(*c.keyring));
    if (c.files) backends.files->memory.write("k", bytesOf(*c.files));
    if (c.keyringFails) backends.keyring->failingLookups = {"k"};
    if (c.filesFail) backends.files->failingLookups = {"k"};
    const SecretLookup result = backends.store->lookup("k");
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(textOf(result.data), c.data) << c.name;
    if (c.outcome == Outcome::failed) {
      EXPECT_EQ(result.status, 5) << c.name;
    }
  }
}

TEST(KeychainStore, WriteKeepsTheDataInTheFirstBackendThatAcceptsIt) {
  {
    TwoBackends backends;
    backends.files->memory.write("k", bytesOf("old"));
    backends.store->write("k", bytesOf("new"));
    EXPECT_EQ(backends.keyring->read("k"), bytesOf("new"));
    EXPECT_FALSE(backends.files->read("k"));  // no older copy left behind the new one
  }
  {
    TwoBackends backends;
    backends.keyring->memory.write("k", bytesOf("old"));
    backends.keyring->failingWrites = {"k"};
    backends.store->write("k", bytesOf("new"));
    EXPECT_EQ(backends.files->read("k"), bytesOf("new"));
    EXPECT_EQ(backends.store->read("k"), bytesOf("new"));  // the old copy does not shadow it
  }
  {
    TwoBackends backends;
    backends.keyring->failingWrites = {"k"};
    backends.files->failingWrites = {"k"};
    backends.files->failureStatus = 28;
    try {
      backends.store->write("k", bytesOf("new"));
      ADD_FAILURE() << "no backend accepted the write";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), 28);
      EXPECT_STREQ(error.what(), "Keychain error 28");
    }
  }
  {
    // The keyring refuses the write and cannot be read (locked): it may hold a copy that
    // would hide one written to the files, so nothing is written at all.
    TwoBackends backends;
    backends.keyring->failingWrites = {"k"};
    backends.keyring->failingLookups = {"k"};
    backends.keyring->failureStatus = 2;
    try {
      backends.store->write("k", bytesOf("new"));
      ADD_FAILURE() << "a keyring that may hold the key was passed over";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), 2);
    }
    EXPECT_FALSE(backends.files->read("k"));
  }
  {
    TwoBackends backends;
    backends.keyring->memory.write("k", bytesOf("a"));
    backends.files->memory.write("k", bytesOf("b"));
    backends.store->remove("k");
    EXPECT_EQ(backends.store->lookup("k").outcome, Outcome::notFound);
  }
}

class KeychainStoreOnDisk : public testing::IsolatedHome {
 protected:
  testing::NoSessionBus noBus_;
};

TEST_F(KeychainStoreOnDisk, WithoutAKeyringItKeepsPrivateFilesInTheSharedFolder) {
  KeychainStore store;
  EXPECT_FALSE(store.usesSecretService());
  EXPECT_EQ(store.service(), "velto");
  EXPECT_EQ(KeychainStore::fileStoreRoot(), home() / ".local" / "share" / "velto" / "secrets");

  store.write("identity.certificate", bytesOf("der"));
  const auto file = KeychainStore::fileStoreRoot() / "velto" / "identity.certificate";
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(KeychainStore("velto", "group.velto").read("identity.certificate"), bytesOf("der"));
  EXPECT_FALSE(KeychainStore("other").read("identity.certificate"));
}

// --- The keyring on a private session bus ---

// Starts an unlocked keyring (its login keyring in the test's HOME) on a private session
// bus, runs the helper's store script against it and stops the keyring again.
std::string withKeyring(const std::string& script) {
  const std::string shell = R"(
printf %s velto-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
if gdbus wait --session --timeout 10 org.freedesktop.secrets; then "$0" script; status=$?; else status=90; fi
kill $keyring; wait $keyring
exit $status)";
  testing::Subprocess run({"dbus-run-session", "--", "sh", "-c", shell, VELTO_SECRET_HELPER}, script);
  const std::string output = run.finish();
  EXPECT_EQ(run.exitCode(), 0) << output;
  return output;
}

class KeychainStoreWithKeyring : public testing::IsolatedHome {
 protected:
  void SetUp() override {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "gdbus"})
      if (!testing::Subprocess::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    IsolatedHome::SetUp();
  }
};

TEST_F(KeychainStoreWithKeyring, KeepsItemsInTheKeyringAndFallsBackToFiles) {
  FileSecretStore files(KeychainStore::fileStoreRoot(), "velto");
  EXPECT_EQ(withKeyring("backend\n"
                        "write identity.privateKey 00ff10\n"
                        "read identity.privateKey\n"
                        "read identity.certificate\n"),
            "secret-service\nok\nfound 00ff10\nnotFound\n");
  EXPECT_EQ(files.lookup("identity.privateKey").outcome, Outcome::notFound);

  // An item only the file store holds is still found; the keyring's copy wins over it, and
  // a write through the keyring leaves no older copy in the files.
  files.write("identity.certificate", testing::fromHex("c0ffee"));
  files.write("identity.privateKey", testing::fromHex("0bad"));
  EXPECT_EQ(withKeyring("read identity.certificate\n"
                        "read identity.privateKey\n"
                        "write identity.certificate 0102\n"),
            "found c0ffee\nfound 00ff10\nok\n");
  EXPECT_EQ(files.lookup("identity.certificate").outcome, Outcome::notFound);

  EXPECT_EQ(withKeyring("read identity.certificate\n"
                        "remove identity.privateKey\n"
                        "read identity.privateKey\n"),
            "found 0102\nok\nnotFound\n");

  // Several keys at once: the keyring's, the files' and a missing one, each in its place.
  files.write("knownDevice.b.peerToken", testing::fromHex("0b"));
  EXPECT_EQ(withKeyring("write knownDevice.a.peerToken 0a\n"
                        "readall knownDevice.a.peerToken identity.privateKey knownDevice.b.peerToken "
                        "identity.certificate\n"),
            "ok\n0a - 0b 0102\n");
  EXPECT_EQ(files.lookup("identity.privateKey").outcome, Outcome::notFound);
}

TEST_F(KeychainStoreWithKeyring, AKeyringThatCannotBeUnlockedLeavesItemsToTheFiles) {
  // The bus starts the keyring on demand, locked, and it cannot ask for a password: no
  // display may be offered to its prompt.
  const testing::NoSessionBus noDisplay;
  testing::Subprocess run({"dbus-run-session", "--", VELTO_SECRET_HELPER, "script"},
                          "write identity.privateKey 01\nread identity.privateKey\n");
  EXPECT_EQ(run.finish(), "ok\nfound 01\n");
  EXPECT_EQ(FileSecretStore(KeychainStore::fileStoreRoot(), "velto").read("identity.privateKey"), Bytes{1});
}

TEST_F(KeychainStoreWithKeyring, AKeyringWithoutADefaultCollectionIsNotAskedToMakeOne) {
  // A keyring that has never been unlocked in this home has no login keyring, so no default
  // collection: storing there would prompt the user for a new keyring's password. The bus
  // monitor tells whether anything asked for a prompt.
  const auto monitorLog = root() / "bus.log";
  const std::string shell = R"(
gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 &
keyring=$!
dbus-monitor --session >"$1" 2>&1 &
monitor=$!
tries=0
until grep -q NameLost "$1" || [ $tries -ge 100 ]; do sleep 0.1; tries=$((tries+1)); done
if gdbus wait --session --timeout 10 org.freedesktop.secrets; then "$0" script; status=$?; else status=90; fi
kill $monitor $keyring; wait $keyring
exit $status)";
  testing::Subprocess run({"dbus-run-session", "--", "sh", "-c", shell, VELTO_SECRET_HELPER, monitorLog.string()},
                          "write identity.privateKey 01\nread identity.privateKey\n");
  EXPECT_EQ(run.finish(), "ok\nfound 01\n");
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(FileSecretStore(KeychainStore::fileStoreRoot(), "velto").read("identity.privateKey"), Bytes{1});
  std::ifstream bus(monitorLog);
  const std::string said((std::istreambuf_iterator<char>(bus)), std::istreambuf_iterator<char>());
  ASSERT_NE(said.find("NameLost"), std::string::npos) << "the monitor did not start";
  EXPECT_EQ(said.find("org.freedesktop.Secret.Prompt"), std::string::npos) << said;
}

}  // namespace
}  // namespace velto
