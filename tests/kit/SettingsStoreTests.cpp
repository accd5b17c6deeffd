/*
 * Checks how receive settings pass through JSON stored under one key of the app group defaults.
 * Some tests write through a SettingsStore, others put raw JSON under the key to imitate partial
 * or broken data. Reading gives either the stored object with its gaps filled, or the full
 * defaults with the name given to that store.
 */
#include "kit/SettingsStore.hpp"

#include <gtest/gtest.h>

#include "TempFolder.hpp"

namespace velto {
namespace {

class SettingsStoreTest : public testing::IsolatedHome {
 protected:
  // Writes the text as it stands, bypassing setSettings(), so that a test can store what the
  // writer would not produce.
  void store(const std::string& json) {
    UserDefaults::appGroup()->setData(std::string(SettingsStore::key), bytesOf(json));
  }
  ReceiveSettings read(const std::string& defaultName = "Laptop") {
    return SettingsStore(UserDefaults::appGroup(), defaultName).settings();
  }
};

TEST_F(SettingsStoreTest, NothingStoredReadsTheDefaultsWithEachStoresName) {
  EXPECT_EQ(read("Laptop"), ReceiveSettings::defaults("Laptop"));
  EXPECT_EQ(read("Desk").name, "Desk");
  const auto defaults = read();
  EXPECT_TRUE(defaults.receiving);
  EXPECT_EQ(defaults.knownPolicy, KnownPolicy::autoAccept);
  EXPECT_EQ(defaults.unknownPolicy, UnknownPolicy::ask);
  EXPECT_FALSE(defaults.clipboardSync || defaults.clipboardPaused || defaults.clipboardPreviews);
  EXPECT_TRUE(defaults.copyReceivedFiles);
}

TEST_F(SettingsStoreTest, AWrittenValueReadsBackInEveryStoreOnTheSuite) {
  // Receiving off, ask and onlyMine all differ from the defaults, so a read that fell back to them
  // would fail the comparison.
  ReceiveSettings settings{"Studio", false, KnownPolicy::ask, UnknownPolicy::onlyMine, true, true, true, false};
  SettingsStore writer(UserDefaults::appGroup(), "Writer");
  writer.setSettings(settings);
  EXPECT_EQ(writer.settings(), settings);
  EXPECT_EQ(read("Other"), settings);

  const auto stored = UserDefaults::appGroup()->data(std::string(SettingsStore::key));
  ASSERT_TRUE(stored);
  const auto json = json::parse(textOf(*stored));
  ASSERT_TRUE(json);
  // Every setting is written out, including switches that are off.
  EXPECT_EQ(json->size(), 8u);
  EXPECT_EQ((*json)["knownPolicy"], "ask");
  EXPECT_EQ((*json)["unknownPolicy"], "onlyMine");
}

TEST_F(SettingsStoreTest, PartialStoredValuesFillTheOptionalSwitches) {
  store(R"({"name":"Old","receiving":true,"knownPolicy":"auto","unknownPolicy":"ask"})");
  auto settings = read();
  EXPECT_EQ(settings.name, "Old");
  EXPECT_FALSE(settings.clipboardSync);
  EXPECT_TRUE(settings.copyReceivedFiles);

  // For the optional switches null means the same as absent: clipboardPaused becomes false and
  // copyReceivedFiles true. Unknown keys such as extra are ignored.
  store(R"({"name":"Old","receiving":false,"knownPolicy":"ask","unknownPolicy":"onlyMine","clipboardSync":true,)"
        R"("clipboardPaused":null,"copyReceivedFiles":null,"extra":[1]})");
  settings = read();
  EXPECT_FALSE(settings.receiving);
  EXPECT_TRUE(settings.clipboardSync);
  EXPECT_FALSE(settings.clipboardPaused);
  EXPECT_TRUE(settings.copyReceivedFiles);
  EXPECT_TRUE(settings.clipboardActive());
}

TEST_F(SettingsStoreTest, UnreadableStoredValuesReadAsTheDefaults) {
  // One bad field discards the whole object, so the name reads as Fallback and not Old. The first
  // four settings are required and policy words are case-sensitive. An optional switch may be
  // missing or null, but not a number.
  const std::vector<std::string> unreadable = {
      R"({"name":"Old","receiving":true,"unknownPolicy":"ask"})",
      R"({"name":"Old","receiving":true,"knownPolicy":"auto","unknownPolicy":"never"})",
      R"({"name":"Old","receiving":true,"knownPolicy":"Auto","unknownPolicy":"ask"})",
      R"({"name":null,"receiving":true,"knownPolicy":"auto","unknownPolicy":"ask"})",
      R"({"name":"Old","receiving":"yes","knownPolicy":"auto","unknownPolicy":"ask"})",
      R"({"name":"Old","receiving":true,"knownPolicy":"auto","unknownPolicy":"ask","clipboardSync":1})",
      R"(["name"])",
      "not json",
  };
  for (const auto& json : unreadable) {
    store(json);
    EXPECT_EQ(read("Fallback"), ReceiveSettings::defaults("Fallback")) << json;
  }
  // A value of another kind under the key is no settings either.
  UserDefaults::appGroup()->setString(std::string(SettingsStore::key), "text");
  EXPECT_EQ(read("Fallback"), ReceiveSettings::defaults("Fallback"));
}

TEST(ReceiveSettings, ClipboardActiveOnlyWhenSyncingAndNotPaused) {
  auto settings = ReceiveSettings::defaults("x");
  EXPECT_FALSE(settings.clipboardActive());
  settings.clipboardSync = true;
  EXPECT_TRUE(settings.clipboardActive());
  // Pausing wins while clipboardSync stays on.
  settings.clipboardPaused = true;
  EXPECT_FALSE(settings.clipboardActive());
}

}  // namespace
}  // namespace velto
